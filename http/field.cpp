/*
 * Names a header field and enters its address in the given registry.
 */
#include "http/field.h"

#include <utility>

namespace HTTP {

CBaseField::CBaseField(FieldRegistry* registry, std::string name) {
    if (registry == nullptr) return;
    m_name = std::move(name);
    (*registry)[m_name] = this;
}

}  // namespace HTTP
