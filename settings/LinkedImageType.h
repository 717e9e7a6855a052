#pragma once
// The kinds of images that plug-ins and the viewer can link to. Plug-ins
// register their own types by deriving from it.

#include <cstdint>
#include <memory>
#include <string>

// An icon bitmap; the drawing layer implements it.
class ILinkedImageIcon {
public:
    virtual ~ILinkedImageIcon() = default;
};

class CLinkedImageType {
public:
    CLinkedImageType(int32_t typeId, std::unique_ptr<ILinkedImageIcon> icon, std::string displayName,
                     std::string creatorName)
        : m_typeId(typeId), m_icon(std::move(icon)), m_displayName(std::move(displayName)),
          m_creatorName(std::move(creatorName)) {}
    virtual ~CLinkedImageType() = default;

    int32_t m_typeId;
    std::unique_ptr<ILinkedImageIcon> m_icon;  // may be none
    std::string m_displayName;
    std::string m_creatorName;
};
