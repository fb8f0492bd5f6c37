// The record and member types named by a pointer to a data member, for tables of fields built
// from members (`&Job::title` gives MemberClass Job and MemberType std::string).
#pragma once

namespace quorvel {

template <class>
struct MemberOf;
template <class S, class M>
struct MemberOf<M S::*> {
  using Class = S;
  using Type = M;
};

template <auto Mp>
using MemberClass = typename MemberOf<decltype(Mp)>::Class;
template <auto Mp>
using MemberType = typename MemberOf<decltype(Mp)>::Type;

}  // namespace quorvel
