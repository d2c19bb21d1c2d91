// Copyright 2026 The bucketpress Authors.

#include "lib/tmpl/value.h"

namespace bp::tmpl {

namespace {

// Builds the values templates handle and the type descriptors that say how to read them. A list
// element or reference target is read in place: the descriptor picks the C++ type of the bytes,
// and scalars are copied while texts and records keep pointing at the caller's storage. Computed
// texts live instead in a counted holder shared by copies of the value. Descriptors belong to
// their registry, except the byte type, so the registry must outlive values that point at them.
struct TextHolder : Holder {
  explicit TextHolder(std::string s) : text(std::move(s)) {}
  std::string text;
};

// Reads the object of type `t` stored at `p` (a list element or the target of
// a reference).
Value loadAt(const Type* t, const void* p) {
  switch (t->kind()) {
    case TypeKind::kText:
      return Value::text(*static_cast<const std::string*>(p));
    case TypeKind::kInt:
      return Value::integer(*static_cast<const int64_t*>(p));
    case TypeKind::kFloat:
      return Value::floating(*static_cast<const double*>(p));
    case TypeKind::kBool:
      return Value::boolean(*static_cast<const bool*>(p));
    case TypeKind::kRecord:
      return Value::record(t, p);
    case TypeKind::kList:
    case TypeKind::kRef:
    case TypeKind::kMap:
      break;
  }
  return Value();
}

}  // namespace

Value Value::ownedText(std::string s) {
  auto* h = new TextHolder(std::move(s));
  // The view points into the heap holder, so moving the value leaves it intact. The holder starts
  // with one reference, which v takes over without adding another.
  Value v = text(h->text);
  v.owner_ = h;
  return v;
}

Value Value::byte(uint8_t b) {
  Value v(Kind::kInt, TypeRegistry::byteType());
  v.u_.i = b;
  return v;
}

Value Value::element(size_t i) const {
  const Type* elem = type_->elem();
  // The index is not checked, so i must be below size().
  return loadAt(elem, static_cast<const char*>(u_.p) + i * elem->storageSize());
}

Value Value::slice(size_t begin, size_t end) const {
  Value v = *this;
  // For int64_t elements, slice(2, 5) advances 16 bytes and holds 3 elements. An empty list may
  // have a null start, so its pointer stays put. Needs begin <= end, or the unsigned count wraps.
  if (n_ > 0) v.u_.p = static_cast<const char*>(u_.p) + begin * type_->elem()->storageSize();
  v.n_ = end - begin;
  return v;
}

Value Value::deref() const {
  if (kind_ != Kind::kRef || u_.p == nullptr) return *this;
  return loadAt(type_->elem(), u_.p);
}

int Type::fieldIndex(std::string_view name) const {
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (fields_[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

bool Type::comparable() const {
  switch (kind_) {
    case TypeKind::kList:
    case TypeKind::kMap:
      return false;
    case TypeKind::kRecord:
      // Nested records are searched too; a reference field passes without a look at its target.
      for (const Field& f : fields_) {
        if (!f.type->comparable()) return false;
      }
      return true;
    default:
      return true;
  }
}

TypeRegistry::TypeRegistry() {
  text_ = make(TypeKind::kText, "string", nullptr, sizeof(std::string));
  int_ = make(TypeKind::kInt, "int", nullptr, sizeof(int64_t));
  float_ = make(TypeKind::kFloat, "float64", nullptr, sizeof(double));
  bool_ = make(TypeKind::kBool, "bool", nullptr, sizeof(bool));
}

const Type* TypeRegistry::byteType() {
  static const Type* const kByte = [] {
    static Type t;
    t.kind_ = TypeKind::kInt;
    t.name_ = "uint8";
    t.storageSize_ = sizeof(uint8_t);
    return &t;
  }();
  return kByte;
}

Type* TypeRegistry::make(TypeKind kind, std::string name, const Type* elem, size_t size) {
  // A deque keeps earlier elements in place as it grows, so descriptor pointers already handed out
  // stay valid.
  Type& t = types_.emplace_back();
  t.kind_ = kind;
  t.name_ = std::move(name);
  t.elem_ = elem;
  t.storageSize_ = size;
  return &t;
}

const Type* TypeRegistry::listOf(const Type* elem) {
  auto it = lists_.find(elem);
  if (it != lists_.end()) return it->second;
  const Type* t = make(TypeKind::kList, "[]" + elem->name(), elem, 0);
  lists_[elem] = t;
  return t;
}

const Type* TypeRegistry::refOf(const Type* elem) {
  auto it = refs_.find(elem);
  if (it != refs_.end()) return it->second;
  const Type* t = make(TypeKind::kRef, "*" + elem->name(), elem, 0);
  refs_[elem] = t;
  return t;
}

const Type* TypeRegistry::mapOf(std::string name, const Type* elem, const MapOps* ops) {
  // Unlike lists and references, each call makes a new descriptor; typeFor does the caching, by
  // C++ type.
  Type* t = make(TypeKind::kMap, std::move(name), elem, 0);
  t->mapOps_ = ops;
  return t;
}

std::string typeName(const Value& v) {
  switch (v.kind()) {
    case Kind::kNoValue:
      return "<nil>";
    case Kind::kBool:
      return "bool";
    case Kind::kInt:
      // Plain integers carry no descriptor; bytes do, and give "uint8".
      return v.type() != nullptr ? v.type()->name() : "int";
    case Kind::kFloat:
      return "float64";
    case Kind::kComplex:
      return "complex128";
    case Kind::kText:
      return "string";
    default:
      return v.type()->name();
  }
}

}  // namespace bp::tmpl
