// Error values with a chain of causes, after Go's errors package.
//
// An Error is cheap to copy (a shared immutable node). Its text is the whole
// message; the cause, when present, is the error it wraps. Sentinels are
// named Error constants compared by identity, never by text; a payload (for
// example the cloud client's APIError) is found with as<T>() along the chain.
#pragma once

#include <any>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace tavrix {

class Error {
 public:
  // A sentinel: an error whose identity is what callers test with is().
  static Error sentinel(std::string text);
  // A plain error with the given text.
  static Error make(std::string text);
  // An error with its own full text that unwraps to cause (Go's "%w" form
  // where the text is built by the caller).
  static Error withCause(std::string text, Error cause);
  // An error carrying a payload; `alias`, when set, is a sentinel the error
  // also counts as (an APIError with status 401 is ErrUnauthorized).
  static Error withPayload(std::string text, std::any payload, const Error* alias = nullptr);

  const std::string& text() const { return node_->text; }
  // The wrapped error, or nullptr.
  const Error* cause() const { return node_->cause.get(); }

  // Walks the chain: true when this error or one it wraps is `target`.
  bool is(const Error& target) const;

  // The first payload of type T along the chain, or nullptr.
  template <class T>
  const T* as() const {
    for (const Error* e = this; e != nullptr; e = e->cause()) {
      if (const T* p = std::any_cast<T>(&e->node_->payload)) return p;
    }
    return nullptr;
  }

  bool sameIdentity(const Error& other) const { return node_ == other.node_; }

 private:
  struct Node {
    std::string text;
    std::shared_ptr<const Error> cause;
    std::any payload;
    std::shared_ptr<const Node> alias;  // sentinel this error also counts as
  };
  explicit Error(std::shared_ptr<const Node> n) : node_(std::move(n)) {}
  std::shared_ptr<const Node> node_;
};

// "context: cause" with the cause kept for is()/as().
Error wrap(std::string_view context, const Error& cause);

inline bool is(const Error& err, const Error& target) { return err.is(target); }

template <class T>
const T* as(const Error& err) {
  return err.as<T>();
}

template <class... Args>
Error errorf(fmt::format_string<Args...> f, Args&&... args) {
  return Error::make(fmt::format(f, std::forward<Args>(args)...));
}

// A value or the Error that stopped it. [[nodiscard]]: an ignored failure
// must be a compile error, not a lost one; discard on purpose with (void).
template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
  using Base = std::expected<T, Error>;

 public:
  using Base::Base;
  Result() = default;
  // From the std::expected the monadic operations return.
  Result(Base b) : Base(std::move(b)) {}  // NOLINT(google-explicit-constructor)
};
using Status = Result<void>;

inline std::unexpected<Error> fail(Error e) { return std::unexpected<Error>(std::move(e)); }
inline std::unexpected<Error> fail(std::string text) {
  return std::unexpected<Error>(Error::make(std::move(text)));
}

// The two context errors, shared by every module.
extern const Error Cancelled;         // "context canceled"
extern const Error DeadlineExceeded;  // "context deadline exceeded"

// The errno behind an error from errnoError, found with as<Errno>().
struct Errno {
  int code;
};
// The errno along err's chain, or 0.
int errnoOf(const Error& err);

// An error from errno, text as strerror gives it ("no such file or directory"
// is lower-cased the way Go prints it), carrying its Errno.
Error errnoError(int err);
Error errnoError(std::string_view op, std::string_view path, int err);

}  // namespace tavrix

template <>
struct fmt::formatter<tavrix::Error> : fmt::formatter<std::string_view> {
  auto format(const tavrix::Error& e, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.text(), ctx);
  }
};
