// Managed state: the shared objects that commands and tasks reach through the
// application (the index, the sign-in state). One object per slot, registered
// once at start-up and kept for the life of the process; reading is
// thread-safe.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <typeindex>

#include "app/command_table.h"

namespace ovel::app {

class State {
 public:
  // Registers `value` in `slot`. A slot is filled once: a second call for the
  // same slot keeps the first value and answers false.
  template <class T>
  bool manage(Injected slot, std::shared_ptr<T> value) {
    std::unique_lock lock(mu_);
    return slots_.try_emplace(slot, Entry{std::type_index(typeid(T)), std::move(value)}).second;
  }

  // The object in `slot`, or nullptr when the slot is empty or holds another type.
  template <class T>
  std::shared_ptr<T> get(Injected slot) const {
    std::shared_lock lock(mu_);
    auto it = slots_.find(slot);
    if (it == slots_.end() || it->second.type != std::type_index(typeid(T))) return nullptr;
    return std::static_pointer_cast<T>(it->second.value);
  }

  // The object in `slot` for a caller that runs only after start-up, which
  // registers the index and the sign-in state in every case: an empty slot
  // is a programming error, thrown as std::logic_error ("the sign-in state
  // is not registered as managed state").
  template <class T>
  std::shared_ptr<T> required(Injected slot) const {
    auto value = get<T>(slot);
    if (!value) throw std::logic_error(std::string(noun(slot)) + " is not registered as managed state");
    return value;
  }

  bool has(Injected slot) const {
    std::shared_lock lock(mu_);
    return slots_.contains(slot);
  }

 private:
  static constexpr std::string_view noun(Injected slot) {
    switch (slot) {
      case Injected::App: return "the application";
      case Injected::AuthState: return "the sign-in state";
      case Injected::Index: return "the index";
    }
    return "a slot";
  }

  struct Entry {
    std::type_index type;
    std::shared_ptr<void> value;
  };
  mutable std::shared_mutex mu_;
  std::map<Injected, Entry> slots_;
};

}  // namespace ovel::app
