// libcurl, with the dozen libraries it brings (TLS, LDAP, SSH, RTMP...), is
// loaded on the first call into it rather than before main(): linking them
// costs the window about 10 ms of its opening, while the first request is
// made well after. The entry points http.cpp uses are defined here and
// forward to the library loaded then; without it they fail as libcurl does
// when it cannot start.
#include <dlfcn.h>

#include <cstdarg>

#include <curl/curl.h>
#include <fmt/core.h>

namespace {

// The name carries the ABI version; the bare libcurl.so usually comes with development packages
// alone. Having no slash, it is looked up on the system's library path.
constexpr const char* kLibrary = "libcurl.so.4";

// One pointer per forwarded function, typed from curl's own header so that the compiler checks the
// forwarding calls. load() fills all of them or leaves all null. A new function needs a field
// here, a resolve() line in load() and a forwarder below.
struct Api {
  decltype(&::curl_global_init) globalInit = nullptr;
  decltype(&::curl_free) free = nullptr;
  decltype(&::curl_slist_append) slistAppend = nullptr;
  decltype(&::curl_slist_free_all) slistFreeAll = nullptr;
  decltype(&::curl_easy_init) easyInit = nullptr;
  decltype(&::curl_easy_cleanup) easyCleanup = nullptr;
  decltype(&::curl_easy_setopt) easySetopt = nullptr;
  decltype(&::curl_easy_pause) easyPause = nullptr;
  decltype(&::curl_easy_strerror) easyStrerror = nullptr;
  decltype(&::curl_multi_init) multiInit = nullptr;
  decltype(&::curl_multi_cleanup) multiCleanup = nullptr;
  decltype(&::curl_multi_add_handle) multiAddHandle = nullptr;
  decltype(&::curl_multi_remove_handle) multiRemoveHandle = nullptr;
  decltype(&::curl_multi_perform) multiPerform = nullptr;
  decltype(&::curl_multi_poll) multiPoll = nullptr;
  decltype(&::curl_multi_wakeup) multiWakeup = nullptr;
  decltype(&::curl_multi_timeout) multiTimeout = nullptr;
  decltype(&::curl_multi_fdset) multiFdset = nullptr;
  decltype(&::curl_multi_info_read) multiInfoRead = nullptr;
  decltype(&::curl_share_init) shareInit = nullptr;
  decltype(&::curl_share_cleanup) shareCleanup = nullptr;
  decltype(&::curl_share_setopt) shareSetopt = nullptr;
  decltype(&::curl_url) url = nullptr;
  decltype(&::curl_url_cleanup) urlCleanup = nullptr;
  decltype(&::curl_url_set) urlSet = nullptr;
  decltype(&::curl_url_get) urlGet = nullptr;
  decltype(&::curl_url_strerror) urlStrerror = nullptr;
};

// F is deduced from the field, which gives the cast its type. A name the library lacks leaves the
// field null.
template <class F>
void resolve(void* lib, F& fn, const char* name, bool& ok) {
  // POSIX guarantees a function's address survives the round trip through void*.
  fn = reinterpret_cast<F>(dlsym(lib, name));
  // Once false, ok stays false, so one test after the last lookup covers them all.
  ok = ok && fn != nullptr;
}

// Returns either a full table or an empty one, having said why on stderr.
Api load() {
  Api a;
  // RTLD_NOW binds the library's own references here, so a missing one fails where it can be
  // reported rather than in the middle of a request. RTLD_LOCAL keeps its symbols out of the
  // global scope; they are reached through the handle.
  void* lib = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    // dlerror describes the latest failure, so it is read before any other dl call.
    fmt::print(stderr, "Error: cannot load {} ({}); reinstall libcurl4\n", kLibrary, dlerror());
    return a;
  }
  bool ok = true;
  // Looking names up through the handle finds libcurl's functions and not the forwarders of the
  // same names below, which would call themselves. The compiler cannot check a string against its
  // field: a mismatched pair would still build and call the wrong function.
  resolve(lib, a.globalInit, "curl_global_init", ok);
  resolve(lib, a.free, "curl_free", ok);
  resolve(lib, a.slistAppend, "curl_slist_append", ok);
  resolve(lib, a.slistFreeAll, "curl_slist_free_all", ok);
  resolve(lib, a.easyInit, "curl_easy_init", ok);
  resolve(lib, a.easyCleanup, "curl_easy_cleanup", ok);
  resolve(lib, a.easySetopt, "curl_easy_setopt", ok);
  resolve(lib, a.easyPause, "curl_easy_pause", ok);
  resolve(lib, a.easyStrerror, "curl_easy_strerror", ok);
  resolve(lib, a.multiInit, "curl_multi_init", ok);
  resolve(lib, a.multiCleanup, "curl_multi_cleanup", ok);
  resolve(lib, a.multiAddHandle, "curl_multi_add_handle", ok);
  resolve(lib, a.multiRemoveHandle, "curl_multi_remove_handle", ok);
  resolve(lib, a.multiPerform, "curl_multi_perform", ok);
  resolve(lib, a.multiPoll, "curl_multi_poll", ok);
  resolve(lib, a.multiWakeup, "curl_multi_wakeup", ok);
  resolve(lib, a.multiTimeout, "curl_multi_timeout", ok);
  resolve(lib, a.multiFdset, "curl_multi_fdset", ok);
  resolve(lib, a.multiInfoRead, "curl_multi_info_read", ok);
  resolve(lib, a.shareInit, "curl_share_init", ok);
  resolve(lib, a.shareCleanup, "curl_share_cleanup", ok);
  resolve(lib, a.shareSetopt, "curl_share_setopt", ok);
  resolve(lib, a.url, "curl_url", ok);
  resolve(lib, a.urlCleanup, "curl_url_cleanup", ok);
  resolve(lib, a.urlSet, "curl_url_set", ok);
  resolve(lib, a.urlGet, "curl_url_get", ok);
  resolve(lib, a.urlStrerror, "curl_url_strerror", ok);
  if (!ok) {
    // Older than the one this was built against: use none of it.
    fmt::print(stderr, "Error: {} lacks functions this program needs; update libcurl4\n", kLibrary);
    // Functions that were found are dropped too. Otherwise a caller could, for example, create a
    // handle that nothing could clean up.
    a = Api{};
  }
  // The library handle is not closed, because the pointers are good only while the library stays
  // loaded.
  return a;
}

// The first call loads, and threads arriving meanwhile wait for it, as C++ initialises a local
// static once. A failed load is kept as well: its message appears once and nothing is retried.
const Api& api() {
  static const Api kApi = load();
  return kApi;
}

// What both strerror forwarders answer without the library, so callers still get text to print.
constexpr const char* kNotLoaded = "libcurl could not be loaded";

}  // namespace

// NOLINTBEGIN(readability-inconsistent-declaration-parameter-name): shorter names than its header.
extern "C" {

// The pattern of the forwarders: test the pointer, then call it or return a failure of the
// function's own type.
CURLcode curl_global_init(long flags) {
  return api().globalInit != nullptr ? api().globalInit(flags) : CURLE_FAILED_INIT;
}

// Memory from libcurl must go back to libcurl's allocator. Without the library it has handed out
// none, so there is nothing to release.
void curl_free(void* p) {
  if (api().free != nullptr) api().free(p);
}

// Null is also how libcurl reports a failed append, so one check in the caller covers both cases.
curl_slist* curl_slist_append(curl_slist* list, const char* s) {
  return api().slistAppend != nullptr ? api().slistAppend(list, s) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  if (api().slistFreeAll != nullptr) api().slistFreeAll(list);
}

CURL* curl_easy_init() { return api().easyInit != nullptr ? api().easyInit() : nullptr; }

void curl_easy_cleanup(CURL* h) {
  if (api().easyCleanup != nullptr) api().easyCleanup(h);
}

// libcurl's header declares the option before "..." an enum, which C++
// promotes; the value's place in the argument list is the same.
#ifdef __clang__
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
#endif

// The value's type follows from the option's number, as libcurl reads it.
CURLcode curl_easy_setopt(CURL* h, CURLoption o, ...) {
  // Returns before va_start, so no va_end is owed.
  if (api().easySetopt == nullptr) return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, o);
  CURLcode rc = CURLE_OK;
  // Option numbers are grouped by value type in blocks of 10000: CURLOPT_TIMEOUT is 13 and takes a
  // long, CURLOPT_URL is 10002 and takes a pointer, CURLOPT_INFILESIZE_LARGE is 30115 and takes a
  // curl_off_t. The value must be read and passed on with its right type, as a variadic call
  // converts nothing.
  if (o < CURLOPTTYPE_OBJECTPOINT) {
    long v = va_arg(ap, long);
    rc = api().easySetopt(h, o, v);
  } else if (o >= CURLOPTTYPE_OFF_T && o < CURLOPTTYPE_BLOB) {
    // Needs its own branch because curl_off_t is 64 bits even where long is 32.
    curl_off_t v = va_arg(ap, curl_off_t);
    rc = api().easySetopt(h, o, v);
  } else {
    // Data, strings, lists, callbacks and blobs: all pointers.
    void* v = va_arg(ap, void*);
    rc = api().easySetopt(h, o, v);
  }
  // The branches meet here instead of returning, so va_end runs whichever was taken.
  va_end(ap);
  return rc;
}

CURLcode curl_easy_pause(CURL* h, int mask) {
  return api().easyPause != nullptr ? api().easyPause(h, mask) : CURLE_FAILED_INIT;
}

const char* curl_easy_strerror(CURLcode code) {
  return api().easyStrerror != nullptr ? api().easyStrerror(code) : kNotLoaded;
}

CURLM* curl_multi_init() { return api().multiInit != nullptr ? api().multiInit() : nullptr; }

// The multi codes have no counterpart to CURLE_FAILED_INIT, so the general internal error is used
// in this group.
CURLMcode curl_multi_cleanup(CURLM* m) {
  return api().multiCleanup != nullptr ? api().multiCleanup(m) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_add_handle(CURLM* m, CURL* h) {
  return api().multiAddHandle != nullptr ? api().multiAddHandle(m, h) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_remove_handle(CURLM* m, CURL* h) {
  return api().multiRemoveHandle != nullptr ? api().multiRemoveHandle(m, h) : CURLM_INTERNAL_ERROR;
}

// Without the library, running is not written; callers must look at the code before the count.
CURLMcode curl_multi_perform(CURLM* m, int* running) {
  return api().multiPerform != nullptr ? api().multiPerform(m, running) : CURLM_INTERNAL_ERROR;
}

// Without the library this returns at once instead of waiting up to timeoutMs, so a loop that
// ignores the code would spin.
CURLMcode curl_multi_poll(CURLM* m, curl_waitfd extra[], unsigned int n, int timeoutMs,
                          int* numfds) {
  return api().multiPoll != nullptr ? api().multiPoll(m, extra, n, timeoutMs, numfds)
                                    : CURLM_INTERNAL_ERROR;
}

// libcurl allows this call from another thread while one is inside curl_multi_poll; api() can be
// entered from both.
CURLMcode curl_multi_wakeup(CURLM* m) {
  return api().multiWakeup != nullptr ? api().multiWakeup(m) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_timeout(CURLM* m, long* ms) {
  return api().multiTimeout != nullptr ? api().multiTimeout(m, ms) : CURLM_INTERNAL_ERROR;
}

// The sets and maxfd are left as the caller had them when the library is absent.
CURLMcode curl_multi_fdset(CURLM* m, fd_set* r, fd_set* w, fd_set* e, int* maxfd) {
  return api().multiFdset != nullptr ? api().multiFdset(m, r, w, e, maxfd) : CURLM_INTERNAL_ERROR;
}

// Null also means that no messages are left, so a loop draining them simply ends. The left count
// is not written in that case.
CURLMsg* curl_multi_info_read(CURLM* m, int* left) {
  return api().multiInfoRead != nullptr ? api().multiInfoRead(m, left) : nullptr;
}

CURLSH* curl_share_init() { return api().shareInit != nullptr ? api().shareInit() : nullptr; }

CURLSHcode curl_share_cleanup(CURLSH* s) {
  return api().shareCleanup != nullptr ? api().shareCleanup(s) : CURLSHE_NOT_BUILT_IN;
}

// As libcurl reads them: what to share as an int, everything else a pointer.
CURLSHcode curl_share_setopt(CURLSH* s, CURLSHoption o, ...) {
  if (api().shareSetopt == nullptr) return CURLSHE_NOT_BUILT_IN;
  va_list ap;
  va_start(ap, o);
  CURLSHcode rc = CURLSHE_OK;
  // These two options take a curl_lock_data value, an enum that arrives as an int. The lock
  // callbacks and their user data take the other branch.
  if (o == CURLSHOPT_SHARE || o == CURLSHOPT_UNSHARE) {
    int v = va_arg(ap, int);
    rc = api().shareSetopt(s, o, v);
  } else {
    void* v = va_arg(ap, void*);
    rc = api().shareSetopt(s, o, v);
  }
  va_end(ap);
  return rc;
}

#ifdef __clang__
#pragma clang diagnostic pop
#endif

CURLU* curl_url() { return api().url != nullptr ? api().url() : nullptr; }

void curl_url_cleanup(CURLU* u) {
  if (api().urlCleanup != nullptr) api().urlCleanup(u);
}

// The URL codes have no initialisation failure either; out of memory is the one returned here and
// by curl_url_get.
CURLUcode curl_url_set(CURLU* u, CURLUPart what, const char* part, unsigned int flags) {
  return api().urlSet != nullptr ? api().urlSet(u, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

// On success the string in part belongs to libcurl and is released with curl_free. Without the
// library, part is not written.
CURLUcode curl_url_get(CURLU* u, CURLUPart what, char** part, unsigned int flags) {
  return api().urlGet != nullptr ? api().urlGet(u, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

const char* curl_url_strerror(CURLUcode code) {
  return api().urlStrerror != nullptr ? api().urlStrerror(code) : kNotLoaded;
}

}  // extern "C"
// NOLINTEND(readability-inconsistent-declaration-parameter-name)
