#pragma once
// An accessibility interface that hands every call to another one, for the wrappers that watch or
// shape what passes through (counting the messages a walk asks, taking tree reads away) without
// restating the whole interface. Thread model and ownership: those of the inner interface, which
// must outlive the wrapper.

#include "platform/Accessibility.h"

namespace lq {

class ForwardingAccessibility : public Accessibility {
public:
    explicit ForwardingAccessibility(Accessibility& inner) : inner_(inner) {}

    bool isProcessTrusted() const override { return inner_.isProcessTrusted(); }
    bool isProcessTrustedWithOptions(bool prompt) override { return inner_.isProcessTrustedWithOptions(prompt); }
    AXElement systemWideElement() override { return inner_.systemWideElement(); }
    AXElement applicationElement(std::int32_t processIdentifier) override
    {
        return inner_.applicationElement(processIdentifier);
    }
    AXResult attribute(const AXElement& element, QStringView name) override { return inner_.attribute(element, name); }
    AXResult parameterizedAttribute(const AXElement& element, QStringView name, const AXValue& parameter) override
    {
        return inner_.parameterizedAttribute(element, name, parameter);
    }
    AXError setAttribute(const AXElement& element, QStringView name, const AXValue& value) override
    {
        return inner_.setAttribute(element, name, value);
    }
    AXError setMessagingTimeout(const AXElement& element, double seconds) override
    {
        return inner_.setMessagingTimeout(element, seconds);
    }
    std::optional<std::int32_t> processIdentifier(const AXElement& element) override
    {
        return inner_.processIdentifier(element);
    }
    AXTreeSnapshot readTree(const AXElement& root, const AXTreeRequest& request, double timeoutSeconds) override
    {
        return inner_.readTree(root, request, timeoutSeconds);
    }

protected:
    Accessibility& inner() const { return inner_; }

private:
    Accessibility& inner_;
};

} // namespace lq
