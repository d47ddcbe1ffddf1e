// Feeds arbitrary bytes to the parser and to the reply builders, which must agree with it:
// a message either parses or fails with the same error everywhere. Replies copy the
// question bytes as the client sent them, so a reply parses back whenever those names are
// plain labels; a question name that points elsewhere in the query (no real client
// compresses its questions) may leave the copy pointing at bytes the reply lacks.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <span>
#include <string>

#include "dns-core/rules/SinkholeMode.hpp"
#include "dns-core/wire/DNSWireCodec.hpp"

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

// Every text the codec produces ends up in JSON, which needs valid UTF-8.
void checkText(const std::string& text) {
    (void)nlohmann::json(text).dump();
}

// True when the first count question names of a parsed message are plain labels.
bool plainQuestionNames(std::span<const std::uint8_t> message, std::size_t count) {
    std::size_t offset = DNSWireCodec::headerLength;
    for (std::size_t i = 0; i < count; ++i) {
        while (message[offset] != 0) {
            if (message[offset] >= 0x40)
                return false;
            offset += 1 + message[offset];
        }
        offset += 1 + 4;
    }
    return true;
}

template <class Build>
void checkAgreesWithParse(const std::optional<DNSWireError>& parseError, bool hasQuestion,
                          bool plainFirstQuestion, Build build) {
    try {
        const auto reply = build();
        check(!parseError && hasQuestion);
        check(reply.size() >= DNSWireCodec::headerLength && reply[4] == 0 && reply[5] == 1);
        if (!plainFirstQuestion)
            return;
        const auto packet = DNSWireCodec::parse(reply);
        check(packet.questions.size() == 1);
        check(packet.answers.size() <= 1);
    } catch (const DNSWireError& error) {
        if (parseError) {
            check(error == *parseError);
        } else {
            check(!hasQuestion && error == DNSWireError::missingQuestion());
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> message(data, size);

    std::optional<DNSWireError> parseError;
    bool hasQuestion = false;
    bool plainFirstQuestion = false;
    bool plainQuestions = false;
    try {
        const DNSPacket packet = DNSWireCodec::parse(message);
        hasQuestion = packet.primaryQuestion() != nullptr;
        plainFirstQuestion = plainQuestionNames(message, hasQuestion ? 1 : 0);
        plainQuestions = plainQuestionNames(message, packet.questions.size());
        check(packet.questions.size() == packet.header.qdCount);
        check(packet.answers.size() == packet.header.anCount);
        check(packet.questionSectionEndOffset <= size);
        for (const auto& question : packet.questions)
            checkText(question.name);
        for (const auto* section : {&packet.answers, &packet.authorities, &packet.additionals}) {
            for (const auto& record : *section) {
                checkText(record.name);
                checkText(record.formattedValue);
            }
        }
        (void)DNSWireCodec::extractMinTTL(packet, 60, 15, 3600);
    } catch (const DNSWireError& error) {
        parseError = error;
        checkText(error.description());
    }

    checkAgreesWithParse(parseError, hasQuestion, plainFirstQuestion, [&] {
        return DNSWireCodec::buildLocalRewriteResponse(message, "192.0.2.1", 60).wire;
    });
    checkAgreesWithParse(parseError, hasQuestion, plainFirstQuestion, [&] {
        return DNSWireCodec::buildLocalRewriteResponse(message, "2001:db8::1", 60).wire;
    });
    checkAgreesWithParse(parseError, hasQuestion, plainFirstQuestion, [&] {
        return DNSWireCodec::buildSinkholeResponse(message, SinkholeMode::zeroIP, 60);
    });
    checkAgreesWithParse(parseError, hasQuestion, plainFirstQuestion, [&] {
        return DNSWireCodec::buildSinkholeResponse(message, SinkholeMode::nxdomain, 60);
    });
    const auto error = DNSWireCodec::buildErrorResponse(message, DNSResponseCode::servFail);
    check(error.has_value() == (!parseError && hasQuestion));
    if (error && plainQuestions) {
        check(DNSWireCodec::parse(*error).questions == DNSWireCodec::parse(message).questions);
    }

    // Names at the first offsets, whatever they hold.
    for (std::size_t offset = 0; offset < std::min<std::size_t>(size, 32); ++offset) {
        try {
            const auto name = DNSWireCodec::decodeDomainName(message, offset);
            check(name.nextOffset > offset && name.nextOffset <= size);
            checkText(name.name);
        } catch (const DNSWireError&) {
        }
    }

    // The same bytes as name text: what encodes must decode again.
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const auto wire = DNSWireCodec::encodeDomainName(text);
        check(wire.size() <= 255);
        check(DNSWireCodec::decodeDomainName(wire, 0).nextOffset == wire.size());
    } catch (const DNSWireError& error) {
        check(error == DNSWireError::invalidDomainName(text));
    }
    (void)DNSWireCodec::parseIPv4Bytes(text);
    (void)DNSWireCodec::parseIPv6Bytes(text);
    return 0;
}
