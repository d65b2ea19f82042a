#include "http/cookie_jar.h"

#include <cctype>
#include <string>
#include <string_view>

#include "common/private_file.h"
#include "common/text.h"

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
  curl_easy_setopt(jar->lister_.get(), CURLOPT_COOKIEFILE, jar->file_.c_str());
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
  std::string content = "# Netscape HTTP Cookie File\n";
  for (const curl_slist* line = cookies.get(); line; line = line->next) {
    // The reader drops one leading "." of a domain, leading blanks and lines that start with "#",
    // and takes a line that starts with "Set-Cookie:" (any case) for a header, so domains that only
    // a hand-edited file can hold ("", ".", "#x", " x", ".x" for an exact host, or
    // ".set-cookie: ...") would be written as an empty field, a comment or a header, and read back
    // under another domain or not at all. A domain that a request can match starts like a host
    // name or an IPv6 address.
    std::string_view domain = line->data;
    if (domain.starts_with("#HttpOnly_")) domain.remove_prefix(10);
    std::string_view subdomains = domain.substr(domain.find('\t') + 1);
    if (domain.starts_with('.')) {
      if (!subdomains.starts_with("TRUE\t")) continue;
      domain.remove_prefix(1);
    }
    if (domain.empty() ||
        !(std::isalnum(static_cast<unsigned char>(domain.front())) || domain.front() == '[' ||
          domain.front() == '_' || domain.front() == '-')) {
      continue;
    }
    if (ascii_lower(domain.substr(0, 11)) == "set-cookie:") continue;
    std::string entry = line->data;
    // A cookie set with an empty Path is listed with an empty path field, which the reader takes
    // for "/": written as "/", it reads back as the same cookie.
    std::size_t path = entry.find('\t', entry.find('\t') + 1);
    if (path != std::string::npos && entry.compare(path + 1, 1, "\t") == 0)
      entry.insert(path + 1, "/");
    content += entry;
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
