/*
 * Gives each object an id counted up from 1 and a token that it holds for as long as it lives.
 */
#include "Object.h"

namespace {
uint64_t nextInstanceId = 1;
}

Object::Object() : life(std::make_shared<char>(0)), instanceId(nextInstanceId++) {}
Object::~Object() = default;
