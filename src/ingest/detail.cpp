// Detail records of fetched and vanished bodies.
#include "ingest/detail.h"

#include <utility>

#include "ingest/sentences.h"
#include "mailtext/readable.h"

namespace ovel::ingest {

store::MessageDetail detail_of(std::string id, const FetchedBody& body) {
  store::MessageDetail d;
  d.id = std::move(id);
  d.to = body.to;
  d.cc = body.cc;
  d.server_body_state = std::string(kBodyAvailable);
  if (body.text) {
    d.body = body.text;
  } else if (body.html) {
    d.body = mailtext::readable(*body.html);
  }
  d.body_html = body.html;
  d.has_attachments = body.has_attachments;
  return d;
}

store::MessageDetail gone_detail(std::string id) {
  store::MessageDetail d;
  d.id = std::move(id);
  d.server_body_state = std::string(kBodyNotFound);
  return d;
}

}  // namespace ovel::ingest
