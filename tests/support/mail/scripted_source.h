// A mailbox source that answers from a script, in memory: for tests of the
// mail pass and of everything that runs it (the scheduler's mail pass, the
// mailbox-sync commands) without a mail server.
//
//   testkit::ScriptedSource source;
//   source.listing({.messages = {m1, m2}, .cursor = "c1"})
//         .body(m1.id, {.text = "hello"})
//         .gone(m2.id)
//         .fail(testkit::ScriptedSource::Op::refresh_flags, "the server hung up");
//   auto report = ingest::pass(store, account, source, sink, {});
//   EXPECT_EQ(source.calls(testkit::ScriptedSource::Op::fetch_body).size(), 2);
//
// Every call is recorded with what it was given, then the hook runs (the
// place to remove the account or request a stop "while the server is being
// asked"), then the scripted answer comes back. The source ignores the stop
// token: it always answers, as a server that replied just before the stop
// would, so tests see what the pass does with a late answer.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "ingest/source.h"

namespace ovel::testkit {

class ScriptedSource final : public ingest::MailSource {
 public:
  enum class Op { list_new, fetch_body, refresh_flags, refresh_list_marks };

  // One call as the source received it.
  struct Call {
    Op op = Op::list_new;
    // list_new: the stored cursor it was given; refreshes: the listing's cursor.
    std::optional<std::string> cursor;
    // Refreshes: the settings text they were given.
    std::optional<std::string> stored;
    // fetch_body: the message id.
    std::string id;
  };
  using Hook = std::function<void(const Call&)>;

  // Queues a listing: each list_new answers the next one, in order; with
  // none left it fails with "no listing scripted".
  ScriptedSource& listing(ingest::Listing listing);
  // What fetch_body answers for `id`: a body, the server's word that the
  // message is gone, or a failure. An id with nothing scripted fails with
  // "no body scripted for {id}".
  ScriptedSource& body(std::string id, ingest::FetchedBody body);
  ScriptedSource& gone(std::string id);
  ScriptedSource& body_fails(std::string id, std::string sentence);
  // What every refresh answers (none: nothing to refresh). Until one is
  // scripted, the interface's own default answers.
  ScriptedSource& flags(std::optional<ingest::FlagRefresh> answer);
  ScriptedSource& list_marks(std::optional<ingest::ListMarkRefresh> answer);
  // The `nth` call of `op` (0-based, counted per operation) fails with
  // `sentence`, whatever else is scripted; without `nth`, every call does.
  ScriptedSource& fail(Op op, std::string sentence, std::optional<std::size_t> nth = std::nullopt);
  // Runs inside every call, after it is recorded and before it answers.
  ScriptedSource& on_call(Hook hook);

  // The calls so far, in order; or those of one operation.
  std::vector<Call> calls() const;
  std::vector<Call> calls(Op op) const;

  Result<ingest::Listing> list_new(const std::optional<std::string>& cursor, std::stop_token stop) override;
  Result<std::optional<ingest::FetchedBody>> fetch_body(std::string_view id, std::stop_token stop) override;
  Result<std::optional<ingest::FlagRefresh>> refresh_flags(std::string_view cursor,
                                                           const std::optional<std::string>& stored,
                                                           std::stop_token stop) override;
  Result<std::optional<ingest::ListMarkRefresh>> refresh_list_marks(std::string_view cursor,
                                                                    const std::optional<std::string>& stored,
                                                                    std::stop_token stop) override;

 private:
  struct Failure {
    Op op;
    std::string sentence;
    std::optional<std::size_t> nth;
  };

  // Records the call and runs the hook; answers the scripted failure of
  // this call, if any.
  std::optional<std::string> enter(Call call);

  mutable std::mutex mu_;
  std::vector<ingest::Listing> listings_;
  std::size_t next_listing_ = 0;
  std::map<std::string, Result<std::optional<ingest::FetchedBody>>, std::less<>> bodies_;
  std::optional<std::optional<ingest::FlagRefresh>> flags_;
  std::optional<std::optional<ingest::ListMarkRefresh>> list_marks_;
  std::vector<Failure> failures_;
  Hook hook_;
  std::vector<Call> calls_;
};

// A source that answers through one the test keeps, for callers that are
// handed a fresh source per account (the sweep over the mailboxes) while the
// test scripts one per account.
class Through final : public ingest::MailSource {
 public:
  explicit Through(ingest::MailSource& to) : to_(to) {}
  Result<ingest::Listing> list_new(const std::optional<std::string>& c, std::stop_token s) override {
    return to_.list_new(c, s);
  }
  Result<std::optional<ingest::FetchedBody>> fetch_body(std::string_view id, std::stop_token s) override {
    return to_.fetch_body(id, s);
  }
  Fault body_fault() const override { return to_.body_fault(); }

 private:
  ingest::MailSource& to_;
};

}  // namespace ovel::testkit
