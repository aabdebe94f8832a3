// Rich-text types: the numbers 0 to 106 that classify every object of a
// rich-text tree, and the tree of types that says which type descends from
// which (a raw record is an element, an element is a base container, ...).
// Plain data, no state; usable from any thread.
#ifndef KVRTTYPE_H
#define KVRTTYPE_H
#include <cstdint>

typedef uint32_t KVRTTYPE;

constexpr KVRTTYPE KVRTTYPE_NONE = 0;
constexpr KVRTTYPE KVRTTYPE_OBJECT = 1;
constexpr KVRTTYPE KVRTTYPE_ELEMENT = 2;
constexpr KVRTTYPE KVRTTYPE_COMPOSITEDATA = 3;
constexpr KVRTTYPE KVRTTYPE_COMPOSITECONTAINER = 4;
constexpr KVRTTYPE KVRTTYPE_CHAR = 5;
constexpr KVRTTYPE KVRTTYPE_CONTAINER = 6;
constexpr KVRTTYPE KVRTTYPE_STYLIZEDTEXT = 7;
constexpr KVRTTYPE KVRTTYPE_TOPCONTAINER = 35;
constexpr KVRTTYPE KVRTTYPE_BASECONTAINER = 73;
constexpr KVRTTYPE KVRTTYPE_PRETABLE = 106;
constexpr KVRTTYPE KVRTTYPE_LAST = 106;

// The parent of a type in the type tree; 0 for types 0 and 1 and for a number
// outside 0 to 106.
KVRTTYPE KVGetRTParentType(KVRTTYPE type);

// TRUE when a is b or descends from it. A b outside 1 to 106 throws
// KVERR_PARAMETER_OUT_OF_RANGE.
int ISRTTYPE(KVRTTYPE a, KVRTTYPE b);

#endif
