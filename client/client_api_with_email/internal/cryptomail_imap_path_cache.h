// Where carrier e-mails of cryptomails were found: for a resource link and an
// e-mail address, the IMAP folder path and the message's id there, kept in
// the table "cryptomail_imap_pathes_cache" of the local database, and in
// memory how many stored entries each (address, folder) pair has.
//
// The cryptomail facade owns one cache. The client loads the counts once at
// start-up; the cryptomail loader looks links up and deletes entries:
//
//   cache.Find(link, email, [](bool found, const eImapPathCache& entry) {
//     if (found) ... entry.imap_path, entry.email_id ...
//   });
//
// Every lookup is answered exactly once unless the cache is cleared first: a
// lookup whose query failed is answered "not found". A second Find for a key
// already in flight waits for the same answer.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "client_api_with_email/internal/client_with_mail_types.h"
#include "zvk_base/events.h"

namespace xClientWithEmail {

class eClient;

// True when link, e-mail and path are set and the id is not 0.
bool IsValid(const eImapPathCache& entry);
// "rd_link/%1%, email/%2% imap_path/%3%, email_id/%4%".
std::string ToString(const eImapPathCache& entry);

struct eImapPathCount {
  std::string email;
  std::string imap_path;
  int count = 0;
};

// The counts per (e-mail, path) pair, largest count first.
class eImapPathesCount {
 public:
  virtual ~eImapPathesCount() = default;

  // Appends an unlisted pair with `count`; a listed pair keeps its count.
  void Add(const std::string& email, const std::string& path, int count);
  // A listed pair goes up by one; an unlisted one is appended with 1.
  // Changing a count never reorders; only an insertion or removal sorts.
  void Increase(const std::string& email, const std::string& path);
  // A count above 1 goes down by one; a count of 1 or less removes the pair.
  void Decrease(const std::string& email, const std::string& path);
  // 0 for an unlisted pair.
  int Count(const std::string& email, const std::string& path) const;
  // The pair's position (both texts compared exactly), or the end.
  std::vector<eImapPathCount>::const_iterator Find(const std::string& email,
                                                   const std::string& path) const;
  const std::vector<eImapPathCount>& Items() const { return items_; }

 private:
  std::vector<eImapPathCount>::iterator FindPair(const std::string& email,
                                                 const std::string& path);
  void Sort();

  std::vector<eImapPathCount> items_;
};

class eCryptomailImapPathesCache : public eEventable {
 public:
  using FindCallback = std::function<void(bool found, const eImapPathCache& entry)>;

  explicit eCryptomailImapPathesCache(eClient& client) : client_(client) {}
  // Cancels nothing: the owner calls Clear first.
  ~eCryptomailImapPathesCache() override;

  // Loads the counts; `callback` (replacing one kept before) runs once: true
  // when they are read, false when the load failed (logged).
  void LoadCounts(std::function<void(bool)> callback);
  // Looks up where the carrier of `link` was found for `email`.
  void Find(const std::string& link, const std::string& email, FindCallback callback);
  // Deletes the entry of (link, email) and lowers the count of (email, path).
  void PathDelete(const std::string& link, const std::string& email, const std::string& path);
  // Stores an entry and raises its pair's count.
  void Insert(const eImapPathCache& entry);
  // Rewrites an entry's path and id; the counts stay.
  void Update(const eImapPathCache& entry);
  int PathsCount(const std::string& email, const std::string& path) const {
    return counts_.Count(email, path);
  }
  const eImapPathesCount& Counts() const { return counts_; }
  // Drops every pending lookup and the count-load callback without calling
  // them and cancels the cache's queries; the counts stay.
  void Clear();

  void HandleEvent(const eEvent& event) override;

 private:
  void OnDBFind(const eEvent& event);
  void OnDBImapPathesCountLoad(const eEvent& event);

  eClient& client_;
  // (link, e-mail) -> the callbacks waiting for the lookup.
  std::map<std::pair<std::string, std::string>, std::vector<FindCallback>> pending_;
  std::function<void(bool)> counts_callback_;
  eImapPathesCount counts_;
};

}  // namespace xClientWithEmail
