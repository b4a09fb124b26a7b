#pragma once

// The wire name of a value type, used to derive remote call ids. Types are
// named after their byte form: "int32" (also every enumeration), "bool",
// "float", "uint8", "uint32", "uint64", "Vec2", "Vec3", "text", "Guid",
// "list<T>", "ref<C>" for a reference to the networked component class C, and
// a record's own name. A record or component class declares its name with
//   static constexpr std::string_view NetTypeName = "Room";
// or, for a type that cannot take a member, with an ADL-found function
//   std::string_view NetRecordName(std::type_identity<GridInfo>);

#include <concepts>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/math.h"
#include "engine/net/guid.h"
#include "engine/net/net_types.h"

namespace engine {

template <class T>
class NetRef;

namespace detail {

template <class T>
concept HasMemberNetName = requires {
    { T::NetTypeName } -> std::convertible_to<std::string_view>;
};
template <class T>
concept HasAdlNetName = requires {
    { NetRecordName(std::type_identity<T>{}) } -> std::convertible_to<std::string_view>;
};

template <class T>
struct TypeName {
    static std::string Get() {
        if constexpr (std::is_same_v<T, bool>) {
            return "bool";
        } else if constexpr (std::is_same_v<T, std::int32_t> || std::is_enum_v<T>) {
            return "int32";
        } else if constexpr (std::is_same_v<T, std::uint8_t>) {
            return "uint8";
        } else if constexpr (std::is_same_v<T, std::uint32_t>) {
            return "uint32";
        } else if constexpr (std::is_same_v<T, std::uint64_t>) {
            return "uint64";
        } else if constexpr (std::is_same_v<T, float>) {
            return "float";
        } else if constexpr (std::is_same_v<T, Vec2>) {
            return "Vec2";
        } else if constexpr (std::is_same_v<T, Vec3>) {
            return "Vec3";
        } else if constexpr (std::is_same_v<T, Guid>) {
            return "Guid";
        } else if constexpr (std::is_same_v<T, std::string>) {
            return "text";
        } else if constexpr (HasMemberNetName<T>) {
            return std::string(T::NetTypeName);
        } else {
            static_assert(HasAdlNetName<T>, "declare the type's NetTypeName (see net_type_name.h)");
            return std::string(NetRecordName(std::type_identity<T>{}));
        }
    }
};

template <class T>
struct TypeName<std::vector<T>> {
    static std::string Get() { return "list<" + TypeName<T>::Get() + ">"; }
};
template <class T>
struct TypeName<std::optional<std::vector<T>>> {
    static std::string Get() { return "list<" + TypeName<T>::Get() + ">"; }
};
// A record keeps its name whether held by value, by pointer or optionally.
template <class T>
struct TypeName<std::shared_ptr<T>> {
    static std::string Get() { return TypeName<T>::Get(); }
};
template <class T>
struct TypeName<std::optional<T>> {
    static std::string Get() { return TypeName<T>::Get(); }  // optional text is "text" too
};
template <class T>
struct TypeName<T*> {
    static std::string Get() { return "ref<" + TypeName<std::remove_cv_t<T>>::Get() + ">"; }
};
template <class T>
struct TypeName<NetRef<T>> {
    static std::string Get() { return "ref<" + TypeName<T>::Get() + ">"; }
};

}  // namespace detail

template <class T>
std::string NetTypeName() {
    return detail::TypeName<std::remove_cvref_t<T>>::Get();
}

}  // namespace engine
