// What an ad library's event is bound to: a named handler of one of the ad components.
//
// Layering
//   Engine only; the ad components use it for every event they subscribe.
//
// Ownership
//   The event's function object holds a Handler by value: the component weakly (a Ref) and
//   the member it calls. An event that fires after its component is gone does nothing. The
//   member can be read back from the function object (std::function::target), so anyone can
//   check which handler a library event reaches.
//
// Threads
//   A Handler is called wherever the library delivers its events. Reading the Ref is safe on
//   any thread; the components' process-wide owners stop the library thread before they are
//   destroyed, so a handler never runs into a component being torn down. What the member may
//   touch on a library thread is stated where it is declared.
#pragma once

#include <utility>

#include "engine/core/Core.h"

namespace ct::game {

template <class C, class... A>
struct Handler {
  Ref<C> self;
  void (C::*member)(A...);

  void operator()(A... args) const {
    if (C* c = self.Get()) (c->*member)(std::forward<A>(args)...);
  }
};

template <class C, class... A>
Handler<C, A...> HandlerOf(C* self, void (C::*member)(A...)) {
  return Handler<C, A...>{Ref<C>(self), member};
}

}  // namespace ct::game
