#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "ZembKit/core/Localization/ZembLanguage.hpp"

// Why a feedback note was not sent. Described in the interface language of the moment
// (ZembLanguage::current()), or in a given one.
class ZembFeedbackError : public std::exception {
public:
    enum class Case {
        tooManyScreenshots,  // number: the most allowed
        screenshotTooLarge,  // number: the limit in MB
        serverRejected,      // text: the server's message, shown unchanged
        networkFailure,      // text: what the transport said
        invalidEndpoint,
        invalidEmail,
        messageTooShort,
    };

    static ZembFeedbackError tooManyScreenshots(std::int64_t max) { return {Case::tooManyScreenshots, max, {}}; }
    static ZembFeedbackError screenshotTooLarge(std::int64_t maxMB) { return {Case::screenshotTooLarge, maxMB, {}}; }
    static ZembFeedbackError serverRejected(std::string text) { return {Case::serverRejected, 0, std::move(text)}; }
    static ZembFeedbackError networkFailure(std::string text) { return {Case::networkFailure, 0, std::move(text)}; }
    static ZembFeedbackError invalidEndpoint() { return {Case::invalidEndpoint, 0, {}}; }
    static ZembFeedbackError invalidEmail() { return {Case::invalidEmail, 0, {}}; }
    static ZembFeedbackError messageTooShort() { return {Case::messageTooShort, 0, {}}; }

    Case errorCase() const { return case_; }
    std::int64_t number() const { return number_; }
    const std::string& text() const { return text_; }

    std::string description(ZembLanguage language) const;
    std::string description() const { return description(ZembLanguage::current()); }
    // The English description.
    const char* what() const noexcept override { return english_.c_str(); }

    bool operator==(const ZembFeedbackError& other) const {
        return case_ == other.case_ && number_ == other.number_ && text_ == other.text_;
    }

private:
    ZembFeedbackError(Case errorCase, std::int64_t number, std::string text);

    Case case_;
    std::int64_t number_;
    std::string text_;
    std::string english_;
};
