// The founder's hosted mailbox as the cloud hands it over: pages of message
// summaries (GET /v1/emails) and one whole message (GET /v1/emails/{id}),
// each with its sender and recipients and the cloud's own reading of the
// message. The page and the detail go to the front end with the cloud's keys
// in table order, every none as null, an empty `to` or `cc` as [].
//
// The text fields are the cloud's vocabulary and are kept as they came: the
// mail pass knows the directions "in"/"inbound", "out"/"outbound", "draft"
// and "unknown"; the body states "available" and "purged" come from the
// cloud, "not_found" and "never_stored" only from this program.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "text/json_record.h"

namespace ovel::cloud {

// One address on a message: the sender or one recipient.
struct Sender {
  std::string email;
  std::optional<std::string> name;
  std::optional<std::string> contact_id;  // passed on to the front end, never stored in the index

  friend bool operator==(const Sender&, const Sender&) = default;
};

constexpr auto json_shape(text::Tag<Sender>) {
  using R = Sender;
  return text::shape<R>("Sender", text::member("email", &R::email), text::member("name", &R::name),
                        text::member("contact_id", &R::contact_id));
}

// The cloud's reading of one message. An analysis without `needs_reply`
// fails the whole page or message it stands in.
struct EmailAnalysis {
  std::optional<std::string> summary;
  std::optional<std::string> intent;   // a label: "ask", "intro", "noise", "delivery_failure", ...
  std::optional<std::string> urgency;  // shown, never compared
  bool needs_reply = false;

  friend bool operator==(const EmailAnalysis&, const EmailAnalysis&) = default;
};

constexpr auto json_shape(text::Tag<EmailAnalysis>) {
  using R = EmailAnalysis;
  return text::shape<R>("EmailAnalysis",                         //
                        text::member("summary", &R::summary),     //
                        text::member("intent", &R::intent),       //
                        text::member("urgency", &R::urgency),     //
                        text::member("needs_reply", &R::needs_reply));
}

// One message of a page; `id` is also its id in the local index.
struct EmailListItem {
  std::string id;
  std::string thread_id;
  Sender from;
  std::optional<std::string> subject;
  std::optional<std::string> snippet;
  std::string received_at;                // RFC 3339, kept as text
  bool is_read = false;
  bool is_starred = false;
  bool has_attachments = false;
  std::optional<double> importance_score;  // any JSON number, no range checked
  std::optional<std::string> direction;
  std::optional<EmailAnalysis> analysis;   // none: not analysed yet

  friend bool operator==(const EmailListItem&, const EmailListItem&) = default;
};

constexpr auto json_shape(text::Tag<EmailListItem>) {
  using R = EmailListItem;
  return text::shape<R>("EmailListItem",                                   //
                        text::member("id", &R::id),                         //
                        text::member("thread_id", &R::thread_id),           //
                        text::member("from", &R::from),                     //
                        text::member("subject", &R::subject),               //
                        text::member("snippet", &R::snippet),               //
                        text::member("received_at", &R::received_at),       //
                        text::member("is_read", &R::is_read),               //
                        text::member("is_starred", &R::is_starred),         //
                        text::member("has_attachments", &R::has_attachments),  //
                        text::member("importance_score", &R::importance_score),  //
                        text::member("direction", &R::direction),           //
                        text::member("analysis", &R::analysis));
}

struct EmailsPage {
  std::vector<EmailListItem> emails;       // may be empty
  std::optional<std::string> next_cursor;  // none on the last page

  friend bool operator==(const EmailsPage&, const EmailsPage&) = default;
};

constexpr auto json_shape(text::Tag<EmailsPage>) {
  using R = EmailsPage;
  return text::shape<R>("EmailsPage", text::member("emails", &R::emails),
                        text::member("next_cursor", &R::next_cursor));
}

// One whole message (no snippet). Also built from the local index, with the
// body state "never_stored", for a message whose body the index lacks.
struct EmailDetail {
  std::string id;
  std::string thread_id;
  Sender from;
  std::vector<Sender> to;  // absent gives the empty list, null is refused
  std::vector<Sender> cc;  // likewise
  std::optional<std::string> subject;
  std::string received_at;
  bool is_read = false;
  bool is_starred = false;
  bool has_attachments = false;
  std::optional<double> importance_score;
  std::optional<std::string> direction;
  std::optional<std::string> body_text;
  std::optional<std::string> body_html;
  std::string body_state;
  std::optional<std::string> body_purged_at;
  std::optional<EmailAnalysis> analysis;

  friend bool operator==(const EmailDetail&, const EmailDetail&) = default;
};

constexpr auto json_shape(text::Tag<EmailDetail>) {
  using R = EmailDetail;
  return text::shape<R>("EmailDetail",                                      //
                        text::member("id", &R::id),                          //
                        text::member("thread_id", &R::thread_id),            //
                        text::member("from", &R::from),                      //
                        text::member("to", &R::to).or_default(),             //
                        text::member("cc", &R::cc).or_default(),             //
                        text::member("subject", &R::subject),                //
                        text::member("received_at", &R::received_at),        //
                        text::member("is_read", &R::is_read),                //
                        text::member("is_starred", &R::is_starred),          //
                        text::member("has_attachments", &R::has_attachments),  //
                        text::member("importance_score", &R::importance_score),  //
                        text::member("direction", &R::direction),            //
                        text::member("body_text", &R::body_text),            //
                        text::member("body_html", &R::body_html),            //
                        text::member("body_state", &R::body_state),          //
                        text::member("body_purged_at", &R::body_purged_at),  //
                        text::member("analysis", &R::analysis));
}

// Answer of GET /v1/emails/{id}; read only.
struct EmailEnvelope {
  EmailDetail email;

  friend bool operator==(const EmailEnvelope&, const EmailEnvelope&) = default;
};

constexpr auto json_shape(text::Tag<EmailEnvelope>) {
  using R = EmailEnvelope;
  return text::shape<R>("EmailEnvelope", text::member("email", &R::email)).reading_only();
}

}  // namespace ovel::cloud
