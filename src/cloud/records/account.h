// The signed-in founder as the cloud describes them (GET /v1/me), and the
// health answer of a cloud service (/healthz). The account is handed on to
// the front end inside the session reply with the cloud's own keys, in the
// order of the tables below; a none is written as null.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "text/json_record.h"

namespace ovel::cloud {

struct Person {
  std::string id;
  std::string email;                 // the primary address
  std::optional<std::string> name;
  std::vector<std::string> emails;   // every address; absent gives the empty list, null is refused

  friend bool operator==(const Person&, const Person&) = default;
};

constexpr auto json_shape(text::Tag<Person>) {
  using R = Person;
  return text::shape<R>("Person",                          //
                        text::member("id", &R::id),         //
                        text::member("email", &R::email),   //
                        text::member("name", &R::name),     //
                        text::member("emails", &R::emails).or_default());
}

struct Org {
  std::string id;  // stored as the index's account scope (`account.id`)
  std::optional<std::string> name;

  friend bool operator==(const Org&, const Org&) = default;
};

constexpr auto json_shape(text::Tag<Org>) {
  using R = Org;
  return text::shape<R>("Org", text::member("id", &R::id), text::member("name", &R::name));
}

struct Account {
  Person user;
  Org org;
  std::optional<std::string> tier;  // the plan; none counts as "free" for the sync pass
  std::vector<std::string> scopes;  // what the session's token may reach
  std::string client_id;

  friend bool operator==(const Account&, const Account&) = default;
};

constexpr auto json_shape(text::Tag<Account>) {
  using R = Account;
  return text::shape<R>("Account",                          //
                        text::member("user", &R::user),      //
                        text::member("org", &R::org),        //
                        text::member("tier", &R::tier),      //
                        text::member("scopes", &R::scopes),  //
                        text::member("client_id", &R::client_id));
}

// The answer of /healthz; read only.
struct Health {
  std::string service;
  std::optional<std::string> db;  // the database behind the service, when it says

  friend bool operator==(const Health&, const Health&) = default;
};

constexpr auto json_shape(text::Tag<Health>) {
  using R = Health;
  return text::shape<R>("Health", text::member("service", &R::service), text::member("db", &R::db))
      .reading_only();
}

}  // namespace ovel::cloud
