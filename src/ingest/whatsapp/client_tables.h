// The WhatsApp client's tables as the import's query reads them: the four
// tables and the columns the query names (read.cpp), declared as the client
// declares them. The client makes its database, never Ovel; this is the one
// statement of its shape for whatever makes a copy to read (the tests'
// fixture, the fuzz target, the benchmark).
#pragma once

namespace ovel::ingest::whatsapp {

inline constexpr char kClientTables[] = R"sql(
CREATE TABLE ZWACHATSESSION (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, ZCONTACTJID VARCHAR, ZPARTNERNAME VARCHAR);
CREATE TABLE ZWAGROUPMEMBER (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, ZMEMBERJID VARCHAR, ZCONTACTNAME VARCHAR,
                             ZFIRSTNAME VARCHAR);
CREATE TABLE ZWAPROFILEPUSHNAME (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, ZJID VARCHAR, ZPUSHNAME VARCHAR);
CREATE TABLE ZWAMESSAGE (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, ZCHATSESSION INTEGER, ZGROUPMEMBER INTEGER,
                         ZISFROMME INTEGER, ZMESSAGETYPE INTEGER, ZMESSAGEDATE TIMESTAMP, ZSTANZAID VARCHAR,
                         ZTEXT VARCHAR);
)sql";

}  // namespace ovel::ingest::whatsapp
