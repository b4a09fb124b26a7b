#pragma once

// C++20 coroutines on every standard library the game is built with. The
// browser build's libc++ 13 has only the Coroutines TS header, whose types
// live in std::experimental; they are brought into std here under the
// standard names, so that the routines are written once.

#if __has_include(<coroutine>)
#include <coroutine>
#else
#include <experimental/coroutine>
namespace std {
using std::experimental::coroutine_handle;
using std::experimental::noop_coroutine;
using std::experimental::suspend_always;
using std::experimental::suspend_never;
}  // namespace std
#endif
