// The founder's contacts as the cloud keeps and enriches them: pages of the
// short form (GET /v1/contacts) and one contact in its long form (GET
// /v1/contacts/{id}). Written back with every key in table order and null for
// a none; the long form is one flat object, the short form's sixteen keys
// first. The cloud's own words (`source`, `relationship_strength`,
// `enrichment_status`) are passed on without being interpreted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "text/json_record.h"

namespace ovel::cloud {

struct ContactListItem {
  std::string id;
  std::optional<std::string> name;
  std::optional<std::string> email;
  std::optional<std::string> company;
  std::optional<std::string> role;
  std::optional<std::string> headline;
  std::optional<std::string> avatar_url;
  std::optional<std::string> linkedin_url;
  std::vector<std::string> tags;  // required, may be empty
  std::string source;
  std::optional<std::string> relationship_strength;  // a text, not a number
  std::string enrichment_status;
  std::optional<std::int64_t> email_count;
  std::optional<std::string> last_interaction_at;
  std::string created_at;
  std::string updated_at;

  friend bool operator==(const ContactListItem&, const ContactListItem&) = default;
};

constexpr auto json_shape(text::Tag<ContactListItem>) {
  using R = ContactListItem;
  return text::shape<R>("ContactListItem",                                          //
                        text::member("id", &R::id),                                  //
                        text::member("name", &R::name),                              //
                        text::member("email", &R::email),                            //
                        text::member("company", &R::company),                        //
                        text::member("role", &R::role),                              //
                        text::member("headline", &R::headline),                      //
                        text::member("avatar_url", &R::avatar_url),                  //
                        text::member("linkedin_url", &R::linkedin_url),              //
                        text::member("tags", &R::tags),                              //
                        text::member("source", &R::source),                          //
                        text::member("relationship_strength", &R::relationship_strength),  //
                        text::member("enrichment_status", &R::enrichment_status),    //
                        text::member("email_count", &R::email_count),                //
                        text::member("last_interaction_at", &R::last_interaction_at),  //
                        text::member("created_at", &R::created_at),                  //
                        text::member("updated_at", &R::updated_at));
}

struct ContactStats {
  std::int64_t email_count = 0;
  std::int64_t open_task_count = 0;
  std::optional<std::string> last_email_at;

  friend bool operator==(const ContactStats&, const ContactStats&) = default;
};

constexpr auto json_shape(text::Tag<ContactStats>) {
  using R = ContactStats;
  return text::shape<R>("ContactStats",                                   //
                        text::member("email_count", &R::email_count),      //
                        text::member("open_task_count", &R::open_task_count),  //
                        text::member("last_email_at", &R::last_email_at));
}

// The long form: the short form's keys at the top level of the same object,
// then three of its own. `phone`, `notes` and `stats` are read first, so a
// detail without `stats` fails on that before anything of the item is read;
// the item then reads the same object by its own rules.
struct ContactDetail {
  ContactListItem item;
  std::optional<std::string> phone;
  std::optional<std::string> notes;
  ContactStats stats;

  friend bool operator==(const ContactDetail&, const ContactDetail&) = default;
};

constexpr auto json_shape(text::Tag<ContactDetail>) {
  using R = ContactDetail;
  return text::shape<R>("ContactDetail",                     //
                        text::flatten(&R::item),             //
                        text::member("phone", &R::phone),     //
                        text::member("notes", &R::notes),     //
                        text::member("stats", &R::stats));
}

struct ContactsPage {
  std::vector<ContactListItem> contacts;
  std::optional<std::string> next_cursor;  // none on the last page

  friend bool operator==(const ContactsPage&, const ContactsPage&) = default;
};

constexpr auto json_shape(text::Tag<ContactsPage>) {
  using R = ContactsPage;
  return text::shape<R>("ContactsPage", text::member("contacts", &R::contacts),
                        text::member("next_cursor", &R::next_cursor));
}

// Answer of GET /v1/contacts/{id}; read only.
struct ContactEnvelope {
  ContactDetail contact;

  friend bool operator==(const ContactEnvelope&, const ContactEnvelope&) = default;
};

constexpr auto json_shape(text::Tag<ContactEnvelope>) {
  using R = ContactEnvelope;
  return text::shape<R>("ContactEnvelope", text::member("contact", &R::contact)).reading_only();
}

}  // namespace ovel::cloud
