// Managed state: one value per type, kept for the whole run and shared with every handler.
#pragma once

#include <any>
#include <memory>
#include <typeindex>
#include <unordered_map>

#include "base/poisonable_mutex.h"

namespace sorvane {

/// Holds one value of each registered type. Values are never replaced or removed, so a
/// reference handed out stays valid for the registry's life.
class StateRegistry {
 public:
  /// Registers `value` unless a value of its type is present; answers whether it was added.
  template <class T>
  bool manage(std::unique_ptr<T> value) {
    auto values = values_.lock_ignoring_poison();
    auto [it, added] = values->try_emplace(std::type_index(typeid(T)));
    if (added) it->second = std::shared_ptr<void>(std::move(value));
    return added;
  }

  /// The registered value of type T, or null.
  template <class T>
  T* get() const {
    auto values = values_.lock_ignoring_poison();
    auto it = values->find(std::type_index(typeid(T)));
    return it == values->end() ? nullptr : static_cast<T*>(it->second.get());
  }

 private:
  mutable PoisonableMutex<std::unordered_map<std::type_index, std::shared_ptr<void>>> values_;
};

}  // namespace sorvane
