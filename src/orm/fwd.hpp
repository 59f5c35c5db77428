// Forward declarations of the record types, which refer to each other.
#pragma once

#include "platform/store/db.hpp"
#include "platform/store/one.hpp"
#include "platform/store/record_base.hpp"

namespace zeltra::orm {

using store::RecordBase;

struct Teacher;
struct Class;
struct Subject;
struct Activity;
struct Department;
struct School;
struct Issue;
struct Student;
struct TheBoss;
struct Administrative;
struct Director;

// A belongs-to relation: the related record, shared by the records of one read.
template <typename T>
using One = store::One<T>;

// A list relation: absent until loaded; loaded and empty is an empty list.
template <typename T>
using List = std::optional<std::vector<T>>;

// A many-to-many list: the same, of records shared by the owners of one read that
// are linked to them (a teacher of three classes is read once for the three).
template <typename T>
using Many = std::optional<std::vector<One<T>>>;

}  // namespace zeltra::orm
