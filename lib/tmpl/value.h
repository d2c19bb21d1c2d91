// Copyright 2026 The bucketpress Authors.
//
// The dynamic values a template sees, and the type descriptors that tell the
// engine how to read the caller's records.
//
// A Value is small and mostly borrows: texts are views into the caller's
// strings, lists are views {first element, count, element type} into the
// caller's vectors (so slicing makes a new view, never a copy), records and
// references point at the caller's structs. Only texts computed during a
// render (function results) are owned, through a reference count that is not
// atomic: a Value never leaves the execution that made it.
//
// Records are described once, before any template is parsed, in a
// TypeRegistry:
//
//   TypeRegistry types;
//   types.record<Image>("Image")
//       .field<&Image::ImageURL>("ImageURL")
//       .field<&Image::Title>("Title");
//
// Field names are resolved against every registered record type when a
// template is parsed, so a field step at render time is an array lookup.
//
// Thread safety: a finished TypeRegistry is immutable and may be shared.

#ifndef BUCKETPRESS_LIB_TMPL_VALUE_H_
#define BUCKETPRESS_LIB_TMPL_VALUE_H_

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace bp::tmpl {

class Type;
class Value;

/// What a value is. kNoValue is the absence of any value (a missing map key,
/// the data of a template called without an argument).
enum class Kind : uint8_t { kNoValue, kBool, kInt, kFloat, kComplex, kText, kList, kRecord, kRef, kMap };

/// Storage kept alive by owned values; reference-counted, single-threaded.
struct Holder {
  virtual ~Holder() = default;
  uint32_t refs = 1;
};

class Value {
 public:
  Value() = default;  // no value
  Value(const Value& o) : kind_(o.kind_), type_(o.type_), u_(o.u_), n_(o.n_), owner_(o.owner_) {
    if (owner_ != nullptr) ++owner_->refs;
  }
  Value(Value&& o) noexcept : kind_(o.kind_), type_(o.type_), u_(o.u_), n_(o.n_), owner_(o.owner_) {
    o.owner_ = nullptr;
  }
  Value& operator=(const Value& o) {
    if (this != &o) {
      if (o.owner_ != nullptr) ++o.owner_->refs;
      release();
      kind_ = o.kind_, type_ = o.type_, u_ = o.u_, n_ = o.n_, owner_ = o.owner_;
    }
    return *this;
  }
  Value& operator=(Value&& o) noexcept {
    if (this != &o) {
      release();
      kind_ = o.kind_, type_ = o.type_, u_ = o.u_, n_ = o.n_, owner_ = o.owner_;
      o.owner_ = nullptr;
    }
    return *this;
  }
  ~Value() { release(); }

  static Value boolean(bool b) {
    Value v(Kind::kBool, nullptr);
    v.u_.b = b;
    return v;
  }
  static Value integer(int64_t i) {
    Value v(Kind::kInt, nullptr);
    v.u_.i = i;
    return v;
  }
  /// A byte, as indexing a text yields: an integer of type uint8, which
  /// prints and compares as any integer but is no int.
  static Value byte(uint8_t b);
  /// This integer with the integer type of `other` (int or uint8).
  Value withTypeOf(const Value& other) const {
    Value v = *this;
    v.type_ = other.type_;
    return v;
  }
  static Value floating(double f) {
    Value v(Kind::kFloat, nullptr);
    v.u_.f = f;
    return v;
  }
  /// A complex number (Go's complex128), as complex and imaginary
  /// constants make: the real part is kept where a float keeps its value,
  /// the imaginary part in the word a text keeps its length in.
  static Value complex(double re, double im) {
    Value v(Kind::kComplex, nullptr);
    v.u_.f = re;
    v.n_ = std::bit_cast<size_t>(im);
    return v;
  }
  /// A text that borrows `s`; the characters must outlive the value.
  static Value text(std::string_view s) {
    Value v(Kind::kText, nullptr);
    v.u_.p = s.data();
    v.n_ = s.size();
    return v;
  }
  /// A text that owns its characters.
  static Value ownedText(std::string s);
  /// A view of `count` elements of `listType` starting at `first`.
  static Value list(const Type* listType, const void* first, size_t count) {
    Value v(Kind::kList, listType);
    v.u_.p = first;
    v.n_ = count;
    return v;
  }
  static Value record(const Type* recordType, const void* p) {
    Value v(Kind::kRecord, recordType);
    v.u_.p = p;
    return v;
  }
  /// A reference of `refType`; `target` null means absent.
  static Value ref(const Type* refType, const void* target) {
    Value v(Kind::kRef, refType);
    v.u_.p = target;
    return v;
  }
  static Value map(const Type* mapType, const void* p) {
    Value v(Kind::kMap, mapType);
    v.u_.p = p;
    return v;
  }

  Kind kind() const { return kind_; }
  bool valid() const { return kind_ != Kind::kNoValue; }
  /// The descriptor of lists, records, references, maps and of integers
  /// other than int (uint8); null otherwise.
  const Type* type() const { return type_; }
  /// Whether this is a text that owns its characters (one computed during
  /// the render).
  bool ownsText() const { return kind_ == Kind::kText && owner_ != nullptr; }

  bool asBool() const { return u_.b; }
  int64_t asInt() const { return u_.i; }
  double asFloat() const { return u_.f; }
  /// The real and imaginary parts of a complex value.
  double real() const { return u_.f; }
  double imag() const { return std::bit_cast<double>(n_); }
  std::string_view asText() const { return {static_cast<const char*>(u_.p), n_}; }
  /// Record, reference target (null when absent) or map object.
  const void* pointer() const { return u_.p; }

  // Lists.
  size_t size() const { return n_; }
  Value element(size_t i) const;
  /// Elements [begin, end) as a new view of the same list.
  Value slice(size_t begin, size_t end) const;

  /// The record a present reference refers to (the value itself otherwise).
  Value deref() const;

 private:
  Value(Kind k, const Type* t) : kind_(k), type_(t) {}
  void release() {
    if (owner_ != nullptr && --owner_->refs == 0) delete owner_;
    owner_ = nullptr;
  }

  Kind kind_ = Kind::kNoValue;
  const Type* type_ = nullptr;
  union U {
    bool b;
    int64_t i;
    double f;
    const void* p;
  } u_{.p = nullptr};
  size_t n_ = 0;
  Holder* owner_ = nullptr;
};

/// How the entries of a map are read. Keys are texts; entries come out in
/// byte order of their keys.
struct MapOps {
  size_t (*size)(const void* map);
  /// The value under `key`; no value when absent.
  Value (*find)(const void* map, const Type* mapType, std::string_view key);
  void (*entries)(const void* map, const Type* mapType,
                  std::vector<std::pair<std::string_view, Value>>* out);
};

enum class TypeKind : uint8_t { kText, kInt, kFloat, kBool, kList, kRecord, kRef, kMap };

/// One field of a record type.
struct Field {
  std::string name;
  const Type* type = nullptr;
  Value (*get)(const void* record, const Type* fieldType) = nullptr;
};

/// A type descriptor. Lists, references and maps name their element type.
class Type {
 public:
  TypeKind kind() const { return kind_; }
  /// The name used in messages: string, int, []Image, *Image, ...
  const std::string& name() const { return name_; }
  /// Element type of lists and maps; the record type of references.
  const Type* elem() const { return elem_; }
  /// Records: the fields in order, and the record's index in its registry.
  const std::vector<Field>& fields() const { return fields_; }
  int recordIndex() const { return recordIndex_; }
  int fieldIndex(std::string_view name) const;
  /// Whether == may compare two values of this type (records without lists or
  /// maps, scalars, references).
  bool comparable() const;
  const MapOps* mapOps() const { return mapOps_; }
  /// Size of one element of this type inside a list (the C++ object size).
  size_t storageSize() const { return storageSize_; }

 private:
  friend class TypeRegistry;
  template <typename C>
  friend class RecordBuilder;

  TypeKind kind_ = TypeKind::kText;
  std::string name_;
  const Type* elem_ = nullptr;
  std::vector<Field> fields_;
  int recordIndex_ = -1;
  const MapOps* mapOps_ = nullptr;
  size_t storageSize_ = 0;
};

namespace internal {

template <typename T>
struct IsVector : std::false_type {};
template <typename T, typename A>
struct IsVector<std::vector<T, A>> : std::true_type {
  using Elem = T;
};
template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {
  using Elem = T;
};
template <typename T>
struct IsStringMap : std::false_type {};
template <typename V, typename C, typename A>
struct IsStringMap<std::map<std::string, V, C, A>> : std::true_type {};

template <typename M>
struct MemberTraits;
template <typename C, typename T>
struct MemberTraits<T C::*> {
  using Class = C;
  using Member = T;
};

// Reads a value of field type `t` from the C++ object `m`.
inline Value load(const std::string& m, const Type*) { return Value::text(m); }
inline Value load(bool m, const Type*) { return Value::boolean(m); }
inline Value load(int64_t m, const Type*) { return Value::integer(m); }
inline Value load(int m, const Type*) { return Value::integer(m); }
inline Value load(double m, const Type*) { return Value::floating(m); }
template <typename T, typename A>
Value load(const std::vector<T, A>& m, const Type* t) {
  return Value::list(t, m.data(), m.size());
}
template <typename T>
Value load(const std::optional<T>& m, const Type* t) {
  return Value::ref(t, m ? &*m : nullptr);
}
template <typename V, typename C, typename A>
Value load(const std::map<std::string, V, C, A>& m, const Type* t) {
  return Value::map(t, &m);
}
template <typename T, typename = std::enable_if_t<std::is_class_v<T>>>
Value load(const T& m, const Type* t) {
  return Value::record(t, &m);
}

template <auto M>
Value getMember(const void* record, const Type* t) {
  using C = typename MemberTraits<decltype(M)>::Class;
  return load(static_cast<const C*>(record)->*M, t);
}

template <typename MapT>
const MapOps* mapOpsFor() {
  static const MapOps ops = {
      [](const void* m) { return static_cast<const MapT*>(m)->size(); },
      [](const void* m, const Type* t, std::string_view key) {
        const auto& map = *static_cast<const MapT*>(m);
        auto it = map.find(std::string(key));
        if (it == map.end()) return Value();
        return load(it->second, t->elem());
      },
      [](const void* m, const Type* t, std::vector<std::pair<std::string_view, Value>>* out) {
        for (const auto& [k, v] : *static_cast<const MapT*>(m)) {
          out->emplace_back(k, load(v, t->elem()));
        }
      }};
  return &ops;
}

}  // namespace internal

template <typename C>
class RecordBuilder;

/// The set of types a template set knows. Register every record type (and
/// every record type its fields use, first) before parsing templates.
class TypeRegistry {
 public:
  TypeRegistry();
  TypeRegistry(const TypeRegistry&) = delete;
  TypeRegistry& operator=(const TypeRegistry&) = delete;

  const Type* text() const { return text_; }
  const Type* integer() const { return int_; }
  const Type* floating() const { return float_; }
  const Type* boolean() const { return bool_; }
  /// uint8, the type of a byte value; the same for every registry.
  static const Type* byteType();

  /// The list type "[]elem" (made once, then shared).
  const Type* listOf(const Type* elem);
  /// The reference type "*elem".
  const Type* refOf(const Type* elem);
  /// A map type from text to `elem` read through `ops`, named `name`.
  const Type* mapOf(std::string name, const Type* elem, const MapOps* ops);

  /// Starts the description of record type C named `name`.
  template <typename C>
  RecordBuilder<C> record(std::string name);

  /// The descriptor registered for C++ type T; null if none.
  template <typename T>
  const Type* find() const {
    auto it = byCpp_.find(std::type_index(typeid(T)));
    return it == byCpp_.end() ? nullptr : it->second;
  }

  /// The descriptor for a field of C++ type T: scalars, vectors of texts or
  /// registered records, optional registered records, maps from std::string.
  template <typename T>
  const Type* typeFor();

  /// A value that refers to the registered record `r`.
  template <typename C>
  Value valueOf(const C& r) const {
    const Type* t = find<C>();
    assert(t != nullptr && "valueOf needs a registered record type");
    return Value::record(t, &r);
  }

  size_t recordCount() const { return records_.size(); }
  const std::vector<const Type*>& records() const { return records_; }

 private:
  template <typename C>
  friend class RecordBuilder;

  Type* make(TypeKind kind, std::string name, const Type* elem, size_t size);

  std::deque<Type> types_;
  std::vector<const Type*> records_;
  std::unordered_map<std::type_index, const Type*> byCpp_;
  std::unordered_map<const Type*, const Type*> lists_;
  std::unordered_map<const Type*, const Type*> refs_;
  const Type* text_;
  const Type* int_;
  const Type* float_;
  const Type* bool_;
};

/// Adds the fields of one record type, in order.
template <typename C>
class RecordBuilder {
 public:
  RecordBuilder(TypeRegistry* reg, Type* t) : reg_(reg), type_(t) {}

  /// Adds the member M (a pointer to member of C) as field `name`.
  template <auto M>
  RecordBuilder& field(std::string name) {
    using T = std::remove_cvref_t<typename internal::MemberTraits<decltype(M)>::Member>;
    const Type* ft = reg_->typeFor<T>();
    assert(ft != nullptr && "register a field's record type before the field");
    type_->fields_.push_back(Field{std::move(name), ft, &internal::getMember<M>});
    return *this;
  }
  const Type* type() const { return type_; }

 private:
  TypeRegistry* reg_;
  Type* type_;
};

template <typename C>
RecordBuilder<C> TypeRegistry::record(std::string name) {
  Type* t = make(TypeKind::kRecord, std::move(name), nullptr, sizeof(C));
  t->recordIndex_ = static_cast<int>(records_.size());
  records_.push_back(t);
  byCpp_[std::type_index(typeid(C))] = t;
  return RecordBuilder<C>(this, t);
}

template <typename T>
const Type* TypeRegistry::typeFor() {
  if constexpr (std::is_same_v<T, std::string>) {
    return text_;
  } else if constexpr (std::is_same_v<T, bool>) {
    return bool_;
  } else if constexpr (std::is_same_v<T, int64_t> || std::is_same_v<T, int>) {
    return int_;
  } else if constexpr (std::is_same_v<T, double>) {
    return float_;
  } else if constexpr (internal::IsVector<T>::value) {
    using E = typename internal::IsVector<T>::Elem;
    static_assert(std::is_same_v<E, std::string> || std::is_same_v<E, int64_t> ||
                      std::is_same_v<E, double> || std::is_class_v<E>,
                  "list elements must be texts, int64_t, double or records");
    return listOf(typeFor<E>());
  } else if constexpr (internal::IsOptional<T>::value) {
    return refOf(typeFor<typename internal::IsOptional<T>::Elem>());
  } else if constexpr (internal::IsStringMap<T>::value) {
    if (const Type* t = find<T>()) return t;
    const Type* t = mapOf("map[string]interface {}", typeFor<typename T::mapped_type>(),
                          internal::mapOpsFor<T>());
    byCpp_[std::type_index(typeid(T))] = t;
    return t;
  } else {
    const Type* t = find<T>();
    // A record type must be registered before a field uses it.
    return t;
  }
}

/// Go's name of a value's type, as used in messages.
std::string typeName(const Value& v);

}  // namespace bp::tmpl

#endif  // BUCKETPRESS_LIB_TMPL_VALUE_H_
