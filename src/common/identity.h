// Lists and groups carry an identity word, which an update may change only when it says so.
#pragma once

template <class Object>
bool changes_identity_unasked(const Object* old, const Object& now) {
  return old != nullptr && now.identity_change == 0 && now.identity != old->identity;
}
