// The templates from which the generated descriptions take their operations on typed fields and records.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "framework/schema.h"
#include "vog/field.h"

// Operations on a field behind a void pointer, so that one FieldOps table of plain functions
// serves code that doesn't know the field's type. The casts are unchecked: a pointer must be to
// the very Field or Elements type that the table was made for.
struct vog::FieldAccess {
  template <class T>
  struct Single {
    static Field<T>& of(void* field) { return *static_cast<Field<T>*>(field); }
    static const Field<T>& of(const void* field) { return *static_cast<const Field<T>*>(field); }

    static size_t size(const void*) { return 1; }
    static bool is_set(const void* field, size_t) { return of(field).is_set(); }
    static const void* value(const void* field, size_t) { return &of(field).get(); }
    static void* edit(void* field, size_t) { return &of(field).edit(); }
    static void clear(void* field, size_t) { of(field).clear(); }
    static void clear_all(void* field) { of(field).clear(); }
    static bool changed(const void* field) { return of(field).state_.changed; }
    static void forget_changes(void* field) { of(field).state_.changed = false; }

    // Copies the whole field, flags included, so the target also ends up marked as changed, and
    // unset if the source is. A field that the source left unchanged keeps the target's value.
    static void take_changes(void* field, const void* from) {
      if (changed(from)) of(field) = of(from);
    }

    // Takes the value and whether it is set, changed or not, but leaves the target's changed flag
    // alone. A new object's key is filled this way, so it doesn't count as a change.
    static void take_values(void* field, const void* from) {
      of(field).value_ = of(from).value_;
      of(field).state_.is_set = of(from).is_set();
    }

    // Covers the whole Field with its flags where T can be copied as bytes; 0 marks a type such as
    // std::string that needs its own copying.
    static constexpr uint16_t plain_size = std::is_trivially_copyable_v<T> ? sizeof(Field<T>) : 0;
    static constexpr uint16_t flags_offset = offsetof(Field<T>, state_);
  };

  template <class T>
  struct Many {
    static Elements<T>& of(void* field) { return *static_cast<Elements<T>*>(field); }
    static const Elements<T>& of(const void* field) { return *static_cast<const Elements<T>*>(field); }

    static size_t size(const void* field) { return of(field).size(); }
    static bool is_set(const void* field, size_t index) { return of(field).is_set(index); }
    static const void* value(const void* field, size_t index) { return &of(field)[index]; }
    static void* edit(void* field, size_t index) { return &of(field).edit(index); }
    static void clear(void* field, size_t index) { of(field).clear(index); }
    static void clear_all(void* field) { of(field).clear_all(); }
    static bool changed(const void* field) { return of(field).changed_; }

    static void forget_changes(void* field) {
      // A stale emptied_ would make a later change of one element replace the receiver's whole
      // list in take_changes.
      of(field).changed_ = of(field).emptied_ = false;
      for (FieldState& state : of(field).states_) state.changed = false;
    }

    static void take_changes(void* field, const void* from) {
      Elements<T>& to = of(field);
      const Elements<T>& source = of(from);
      if (!source.changed_) return;
      // Merging by element can't shorten the target, so a list that was emptied first replaces it
      // outright, as does any change where the merge mode is whole.
      if (to.merge_ == Merge::whole || source.emptied_) {
        to = source;
        return;
      }
      for (size_t i = 0; i < source.size(); ++i) {
        if (!source.states_[i].changed) continue;
        // The state goes in after edit, so that the source decides whether the element is set.
        // With only element 1 changed, to 7, a target of 1, 2, 3 becomes 1, 7, 3.
        to.edit(i) = source[i];
        to.states_[i] = source.states_[i];
      }
    }

    static void take_values(void* field, const void* from) {
      Elements<T>& to = of(field);
      to.values_ = of(from).values_;
      to.states_.resize(of(from).size());
      for (size_t i = 0; i < to.size(); ++i) to.states_[i].is_set = of(from).is_set(i);
    }

    static constexpr uint16_t plain_size = 0;
    static constexpr uint16_t flags_offset = 0;
  };
};

namespace framework {

// The initialisers are positional, so their order must be that of FieldOps' members.
template <class Ops>
inline constexpr FieldOps field_ops{Ops::size,         Ops::is_set,      Ops::value,      Ops::edit,
                                    Ops::clear,        Ops::clear_all,   Ops::changed,    Ops::forget_changes,
                                    Ops::take_changes, Ops::take_values, Ops::plain_size, Ops::flags_offset};
template <class T>
inline constexpr FieldOps single_ops = field_ops<vog::FieldAccess::Single<T>>;
template <class T>
inline constexpr FieldOps elements_ops = field_ops<vog::FieldAccess::Many<T>>;

// A multiply and a shift a word, which spread every bit of a key over the low half of the hash that the index keeps.
inline uint64_t hash_words(const uint64_t* words, size_t count) {
  uint64_t hash = 0;
  for (size_t i = 0; i < count; ++i) {
    hash = (hash ^ words[i]) * 0x9E3779B97F4A7C15;
    // A product carries bits only upwards, so the high half is folded back into the low one. A
    // single word of 1 gives 0x9E3779B9E17D05AC.
    hash ^= hash >> 32;
  }
  return hash;
}

// Keys are hashed, and those that are whole records compared, byte by byte, which padding would upset.
template <class T>
int compare_values(const T& one, const T& other) {
  static_assert(std::has_unique_object_representations_v<T>, "a record in a key must be packed");
  if constexpr (requires { one < other; }) {
    return one < other ? -1 : one == other ? 0 : 1;
  } else {
    return std::memcmp(&one, &other, sizeof(T));
  }
}

template <class Typed, auto... key>
struct TypedRecord {
  static const Typed& of(const Record& record) { return static_cast<const Typed&>(record); }
  template <auto member>
  using Value = std::remove_cvref_t<decltype((std::declval<const Typed&>().*member).get())>;

  static Record* make() { return new Typed; }
  static Record* clone(const Record& record) { return new Typed(of(record)); }
  static void assign(Record& record, const Record& from) { static_cast<Typed&>(record) = of(from); }
  // Ends what make and clone gave. A record from make_at takes destroy_at instead, which runs the
  // destructor and leaves the memory to its owner.
  static void destroy(Record* record) { delete static_cast<Typed*>(record); }
  static Record* make_at(void* place) { return new (place) Typed; }
  static void destroy_at(Record* record) { std::destroy_at(static_cast<Typed*>(record)); }

  static int compare_keys(const Record& one, const Record& other) {
    // Stops at the first key member that differs, so the members' order in the template is their
    // rank: (1, 5) against (1, 3) gets 0, then 1.
    int order = 0;
    (void)(... || (order = compare_values((of(one).*key).get(), (of(other).*key).get())));
    return order;
  }

  // Over the members laid side by side: hashing them one by one costs every lookup a call or two a member.
  static uint64_t hash_key(const Record& record) {
    // Rounded up to whole words: 10 bytes of key take 2. The zero fill matters, as the 6 bytes
    // left over are hashed too and equal keys must hash alike.
    std::array<uint64_t, ((size_t{0} + ... + sizeof(Value<key>)) + 7) / 8> words{};
    char* bytes = reinterpret_cast<char*>(words.data());
    size_t filled = 0;
    (..., (std::memcpy(bytes + filled, &(of(record).*key).get(), sizeof(Value<key>)), filled += sizeof(Value<key>)));
    return hash_words(words.data(), words.size());
  }
};

template <class Typed, auto... key>
inline constexpr RecordOps record_ops{TypedRecord<Typed, key...>::make,
                                      TypedRecord<Typed, key...>::clone,
                                      TypedRecord<Typed, key...>::assign,
                                      TypedRecord<Typed, key...>::destroy,
                                      TypedRecord<Typed, key...>::compare_keys,
                                      TypedRecord<Typed, key...>::hash_key,
                                      TypedRecord<Typed, key...>::make_at,
                                      TypedRecord<Typed, key...>::destroy_at,
                                      sizeof(Typed),
                                      alignof(Typed)};

}  // namespace framework
