// The cryptomail IMAP path cache and its counts.
#include "client_api_with_email/internal/cryptomail_imap_path_cache.h"

#include <algorithm>

#include "client_api_with_email/client_with_mail_client.h"
#include "client_api_with_email/local_db_commands.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"
#include "zvk_base/text_functions.h"

namespace xClientWithEmail {

// A usable cache row needs its key (link and email), a path and a non-zero email_id. The blanked
// entry that OnDBFind hands out after a failed query has an empty path and id 0, so it fails this
// check.
bool IsValid(const eImapPathCache& entry) {
  return !entry.rd_link.empty() && !entry.email.empty() && !entry.imap_path.empty() &&
         entry.email_id != 0;
}

// The tests compare this text character by character, including the single space without a comma
// between email and imap_path.
std::string ToString(const eImapPathCache& entry) {
  return format("rd_link/%1%, email/%2% imap_path/%3%, email_id/%4%") % entry.rd_link %
         entry.email % entry.imap_path % entry.email_id;
}

// ---- eImapPathesCount -----------------------------------------------------------

std::vector<eImapPathCount>::iterator eImapPathesCount::FindPair(const std::string& email,
                                                                 const std::string& path) {
  // Both texts must match exactly, case included: "A" and "a" are two different emails here. An
  // unlisted pair gives end(), which callers test before touching the item.
  return std::find_if(items_.begin(), items_.end(), [&](const eImapPathCount& item) {
    return item.email == email && item.imap_path == path;
  });
}

// Puts the largest count first. std::sort isn't stable, so pairs with equal counts may change
// places with each other. Iterators taken before the call may point at another pair afterwards.
void eImapPathesCount::Sort() {
  std::sort(items_.begin(), items_.end(),
            [](const eImapPathCount& a, const eImapPathCount& b) { return a.count > b.count; });
}

// Takes over a count that is already known, such as one read from the database. A pair that is
// listed keeps its present count: after Add("a", "p", 2), Add("a", "p", 9) leaves 2.
void eImapPathesCount::Add(const std::string& email, const std::string& path, int count) {
  if (FindPair(email, path) != items_.end()) return;
  items_.push_back({email, path, count});
  Sort();
}

// Counts one more row for the pair; an unlisted pair enters the list with 1.
void eImapPathesCount::Increase(const std::string& email, const std::string& path) {
  const auto it = FindPair(email, path);
  if (it != items_.end()) {
    ++it->count;
    return;
  }
  items_.push_back({email, path, 1});
  Sort();
}

// Takes one row off the pair. From 3 it goes to 2; from 1, or from a 0 that Add stored, the pair
// leaves the list, so Count then answers 0. An unlisted pair changes nothing.
void eImapPathesCount::Decrease(const std::string& email, const std::string& path) {
  const auto it = FindPair(email, path);
  if (it == items_.end()) return;
  if (it->count > 1) {
    --it->count;
    return;
  }
  items_.erase(it);
  Sort();
}

// The result points into the list and is invalid once Add, Increase or Decrease has changed it.
std::vector<eImapPathCount>::const_iterator eImapPathesCount::Find(const std::string& email,
                                                                   const std::string& path) const {
  return std::find_if(items_.begin(), items_.end(), [&](const eImapPathCount& item) {
    return item.email == email && item.imap_path == path;
  });
}

// 0 stands both for an unlisted pair and for one listed with 0.
int eImapPathesCount::Count(const std::string& email, const std::string& path) const {
  for (const eImapPathCount& item : items_) {
    if (item.email == email && item.imap_path == path) return item.count;
  }
  return 0;
}

// ---- eCryptomailImapPathesCache -------------------------------------------------

eCryptomailImapPathesCache::~eCryptomailImapPathesCache() = default;

// The answer arrives later through HandleEvent, with true or false for the query's success. There
// is one slot for the callback, so a second call before the answer replaces the first caller's.
void eCryptomailImapPathesCache::LoadCounts(std::function<void(bool)> callback) {
  counts_callback_ = std::move(callback);
  client_.DB().Push(MakeReferenced<eDBCryptomailImapPathCountLoad>(this).get());
}

void eCryptomailImapPathesCache::Find(const std::string& link, const std::string& email,
                                      FindCallback callback) {
  auto key = std::make_pair(link, email);
  // A lookup of a key already in flight waits for the same answer: every
  // caller is answered once.
  auto it = pending_.find(key);
  if (it != pending_.end()) {
    it->second.push_back(std::move(callback));
    return;
  }
  // The first caller of a key opens its waiter list and pushes the one query for it. The key is
  // moved from here, so the command below is built from link and email instead.
  pending_[std::move(key)].push_back(std::move(callback));
  client_.DB().Push(MakeReferenced<eDBCryptomailImapPathFind>(link, email, this).get());
}

// The row is deleted by link and email alone; path serves just the count. It has to be the path
// the row was counted under, or the count of that pair stays as it was. The count drops at once,
// without waiting for the database.
void eCryptomailImapPathesCache::PathDelete(const std::string& link, const std::string& email,
                                            const std::string& path) {
  client_.DB().Push(MakeReferenced<eDBCryptomailImapPathDelete>(link, email, this).get());
  counts_.Decrease(email, path);
}

// The pair's count rises as soon as the command is queued, so PathsCount reflects the new entry
// before the row is written.
void eCryptomailImapPathesCache::Insert(const eImapPathCache& entry) {
  client_.DB().Push(MakeReferenced<eDBCryptomailImapPathInsert>(entry, this).get());
  counts_.Increase(entry.email, entry.imap_path);
}

void eCryptomailImapPathesCache::Update(const eImapPathCache& entry) {
  client_.DB().Push(MakeReferenced<eDBCryptomailImapPathUpdate>(entry, this).get());
}

// Waiting callers are dropped without an answer, and so is the one waiting for the counts. The
// counts themselves stay.
void eCryptomailImapPathesCache::Clear() {
  pending_.clear();
  counts_callback_ = nullptr;
  client_.DB().Cancel(static_cast<eEventable*>(this));
}

void eCryptomailImapPathesCache::HandleEvent(const eEvent& event) {
  // Both handlers below cast the data and read it straight away, so an event without data has to
  // stop here.
  if (event.data == nullptr) return;
  if (event.id == cmDBCryptomailImapPathFind::kId) {
    OnDBFind(event);
  } else if (event.id == cmDBCryptomailImapPathesCountLoad::kId) {
    OnDBImapPathesCountLoad(event);
  }
}

void eCryptomailImapPathesCache::OnDBFind(const eEvent& event) {
  const auto* found = static_cast<const cmDBCryptomailImapPathFind*>(event.data);
  const eImapPathCache& record = found->Record();
  // The waiters are found by the link and email in the answer's record, so the record has to carry
  // both even when no row matched.
  const auto it = pending_.find(std::make_pair(record.rd_link, record.email));
  if (it == pending_.end()) return;  // cleared meanwhile
  // A failed query is answered "not found" so that the caller goes on (with
  // the folders) instead of waiting for an answer that never comes.
  eImapPathCache entry = record;
  bool is_found = found->IsFound();
  if (!found->IsSuccess()) {
    xConsole::Warning(__FILE__, __LINE__,
                      "CWE / eCryptomailImapPathesCache / OnDBFind / find db query fail.");
    entry.imap_path.clear();
    entry.email_id = 0;
    is_found = false;
  }
  // The waiters are taken out first: a Find from inside a callback starts a
  // lookup of its own.
  std::vector<FindCallback> waiters = std::move(it->second);
  // Erasing before the callbacks run frees the key. If it stayed, a Find from a callback would
  // join a list that is about to vanish, push no query and never be answered.
  pending_.erase(it);
  for (const FindCallback& waiter : waiters) {
    if (waiter) waiter(is_found, entry);
  }
}

void eCryptomailImapPathesCache::OnDBImapPathesCountLoad(const eEvent& event) {
  const auto* loaded = static_cast<const cmDBCryptomailImapPathesCountLoad*>(event.data);
  if (!loaded->IsSuccess()) {
    xConsole::Warning(__FILE__, __LINE__,
                      "CWE / eCryptomailImapPathesCache / OnDBImapPathesCountLoad / find db "
                      "query fail.");
    // The caller hears it now rather than waiting for its own time limit.
    std::function<void(bool)> failed = std::move(counts_callback_);
    // A moved-from std::function is in an unspecified state, so the slot is emptied explicitly.
    // That happens before the call, so a callback may start LoadCounts again without its new
    // callback being wiped.
    counts_callback_ = nullptr;
    if (failed) failed(false);
    return;
  }
  // With no result object nothing is added, and the caller is still told true because the query
  // itself succeeded.
  if (eDBResult* result = loaded->Result()) {
    for (size_t i = 0; i < result->rows.size(); ++i) {
      eDBRow* row = result->rows[i];
      eDBCell* email = row->Find("email");
      eDBCell* path = row->Find("imap_path");
      // The cell is looked up by its column name, so the query has to select the count under
      // exactly this name.
      eDBCell* count = row->Find("COUNT(*)");
      // Email and path are stored as hex and decoded here, so that later lookups match on plain
      // text. A missing cell counts as an empty text or as 0. Pairs already listed keep their
      // count, so a repeated load doesn't double them.
      counts_.Add(HexToString(email != nullptr ? email->GetData() : std::string()),
                  HexToString(path != nullptr ? path->GetData() : std::string()),
                  static_cast<int>(static_cast<uint32_t>(count != nullptr ? count->GetValue() : 0)));
    }
  }
  std::function<void(bool)> callback = std::move(counts_callback_);
  counts_callback_ = nullptr;
  if (callback) callback(true);
}

}  // namespace xClientWithEmail
