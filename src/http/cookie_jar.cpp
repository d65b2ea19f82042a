#include "http/cookie_jar.h"

#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "common/path_text.h"
#include "common/private_file.h"
#include "http/cookie_line.h"

namespace sv::http {

Result<std::unique_ptr<CookieJar>> CookieJar::open(const std::filesystem::path& folder) {
  ensure_curl_initialised();
  if (auto made = ensure_private_folder(folder); !made) return made.error();
  auto jar = std::make_unique<CookieJar>(Token{}, folder / ".cookies");
  if (auto made = ensure_private_file(jar->file_); !made) return made.error();

  jar->share_.reset(curl_share_init());
  jar->lister_.reset(curl_easy_init());
  if (!jar->share_ || !jar->lister_) return Fail("cannot set up the cookie jar");
  curl_share_setopt(jar->share_.get(), CURLSHOPT_LOCKFUNC, &CookieJar::lock);
  curl_share_setopt(jar->share_.get(), CURLSHOPT_UNLOCKFUNC, &CookieJar::unlock);
  curl_share_setopt(jar->share_.get(), CURLSHOPT_USERDATA, jar.get());
  if (curl_share_setopt(jar->share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE) != CURLSHE_OK) {
    return Fail("cannot set up the cookie jar");
  }
  curl_easy_setopt(jar->lister_.get(), CURLOPT_SHARE, jar->share_.get());
  // libcurl takes file names as UTF-8 on every platform (on Windows it is built to), never as the
  // platform's wide path text.
  const std::string name = path_text(jar->file_);
  curl_easy_setopt(jar->lister_.get(), CURLOPT_COOKIEFILE, name.c_str());
  curl_easy_setopt(jar->lister_.get(), CURLOPT_COOKIELIST, "RELOAD");
  return jar;
}

void CookieJar::attach(CURL* easy) const {
  curl_easy_setopt(easy, CURLOPT_SHARE, share_.get());
  // Switches the handle's cookie engine on; the empty name loads no file of its own.
  curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
}

Status CookieJar::save() {
  std::lock_guard guard(save_mutex_);
  curl_slist* raw = nullptr;
  if (curl_easy_getinfo(lister_.get(), CURLINFO_COOKIELIST, &raw) != CURLE_OK) {
    return Fail("cannot list the cookie jar");
  }
  CurlSlistPtr cookies(raw);
  // Only lines that libcurl reads back as the cookie it listed are written, so the file never
  // holds a line that would come back as another cookie: a field that is empty, holds a tab or
  // reads as a truth value shifts the fields after it, and a domain may read as a comment, a
  // header or another domain. Of lines that would replace one another on reading, the last stays.
  const std::int64_t now = std::time(nullptr);
  std::vector<std::string> lines;
  std::map<std::string, std::size_t> by_identity;
  for (const curl_slist* listed = cookies.get(); listed; listed = listed->next) {
    auto cookie = storable_cookie(listed->data, now);
    if (!cookie) continue;
    auto [held, added] = by_identity.emplace(cookie_identity(*cookie), lines.size());
    if (added) {
      lines.push_back(format_cookie_line(*cookie));
    } else {
      lines[held->second] = format_cookie_line(*cookie);
    }
  }
  std::string content = "# Netscape HTTP Cookie File\n";
  for (const std::string& line : lines) {
    content += line;
    content += '\n';
  }
  return replace_private_file(file_, content);
}

void CookieJar::lock(CURL*, curl_lock_data data, curl_lock_access, void* jar) {
  static_cast<CookieJar*>(jar)->locks_[data].lock();
}

void CookieJar::unlock(CURL*, curl_lock_data data, void* jar) {
  static_cast<CookieJar*>(jar)->locks_[data].unlock();
}

}  // namespace sv::http
