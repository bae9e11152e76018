// quillbox-native-host end to end: frames written to the real program's standard input in a
// world of its own (HOME with the allow file, registry, a copy of the standard store), its
// answers read back from its standard output.
#include "bridge/conversation.h"

#include "signing/verifier.h"
#include "support/nss_store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

namespace quillbox::bridge::test {
namespace {

using host::test::World;

const char kAllowed[] = "https://example.org";

// A world with the standard store and an allow file holding `allowed`.
std::unique_ptr<World> MakeWorld(const std::string& allowed) {
  auto world = std::make_unique<World>();
  std::filesystem::copy(quillbox::test::StandardStore().directory(), world->Path("nssdb"));
  std::filesystem::create_directories(world->Path(".config/quillbox"));
  world->Write(".config/quillbox/browser-origins", "# sites allowed to sign\n\n" + allowed + "\n");
  return world;
}

class NativeHost : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { world_ = MakeWorld(std::string(kAllowed) + "\nhttp://localhost:8080"); }
  static void TearDownTestSuite() { world_.reset(); }
  static const World& world() { return *world_; }
  static inline std::unique_ptr<World> world_;
};

std::string Put(int id, int object, const std::string& name, const std::string& value) {
  return Request(id, "put", "\"object\":" + std::to_string(object) + ",\"name\":\"" + name + "\",\"value\":" + value);
}
std::string Get(int id, int object, const std::string& name) {
  return Request(id, "get", "\"object\":" + std::to_string(object) + ",\"name\":\"" + name + "\"");
}
std::string On(int id, const std::string& op, int object, const std::string& rest = "") {
  return Request(id, op, "\"object\":" + std::to_string(object) + (rest.empty() ? "" : "," + rest));
}

TEST_F(NativeHost, HelloAcceptsHttpsAndLoopbackHttpAndFixesTheOrigin) {
  for (const std::string& origin : std::vector<std::string>{"https://example.org", "https://example.org:8443", "http://localhost:8080",
                                   "http://127.0.0.1", "http://127.12.0.9:9", "http://[::1]:8000",
                                   "https://[2001:db8::1]", "https://xn--bcher-kva.example"}) {
    const Answered answered = Conversation(origin).Send(Request(1, "hello", "\"origin\":\"https://other.example\"")).Run(world());
    EXPECT_EQ(answered.status, 0) << origin << answered.err;
    const JsonValue& hello = answered.Answer(0);
    EXPECT_EQ(*hello.Member(u"ok")->Bool(), true) << origin;
    EXPECT_EQ(Number(*hello.Member(u"protocol")), 2);
    EXPECT_EQ(Number(*hello.Member(u"maxFrame")), 1048576);
    EXPECT_EQ(ErrorCode(answered.Answer(1)), "QB_BAD_REQUEST") << "a second hello must not move the origin";
  }
}

TEST_F(NativeHost, HelloRefusesEveryMalformedOriginAndTheHostEnds) {
  for (const std::string& origin : std::vector<std::string>
       {"null", "http://example.org", "https://example.org/", "https://example.org/form", "https://example.org?a=1",
        "https://example.org#top", "https://user@example.org", "https://user:secret@example.org", "HTTPS://example.org",
        "https://Example.org", "https://example.org:443", "http://localhost:80", "https://example.org:0",
        "https://example.org:65536", "https://example.org:", "ftp://example.org", "chrome-extension://abcdefgh",
        "https://", "https://exa mple.org", "https://ex..org", "http://localhost.evil.example", "http://128.0.0.1",
        "http://[::2]", "https://[::1", "https://127.1", "http://0177.0.0.1", "https://\xc3\xa9.example",
        "https://" + std::string(240, 'a') + ".example"}) {
    const Answered answered = Conversation(origin).Send(Request(1, "create")).Run(world());
    EXPECT_EQ(answered.status, 1) << origin;
    EXPECT_EQ(ErrorCode(answered.Answer(0)), "QB_BAD_ORIGIN") << origin;
    EXPECT_EQ(answered.answers.size(), 1u) << origin << ": nothing after a refused hello is answered";
  }
  const Answered notText = Conversation("").Send("{\"id\":0,\"op\":\"hello\",\"origin\":7}").Run(world());
  EXPECT_EQ(ErrorCode(notText.Answer(0)), "QB_BAD_REQUEST");
  const Answered extra =
      Conversation("").Send("{\"id\":0,\"op\":\"hello\",\"origin\":\"https://example.org\",\"page\":1}").Run(world());
  EXPECT_EQ(ErrorCode(extra.Answer(0)), "QB_BAD_REQUEST");
}

TEST_F(NativeHost, NothingIsServedBeforeHello) {
  const Answered answered = Conversation("").Send(Request(1, "create")).Run(world());
  EXPECT_EQ(ErrorCode(answered.Answer(1)), "QB_NO_HELLO");
}

TEST_F(NativeHost, PropertiesRoundTripWithTheirTypes) {
  Conversation talk;
  talk.Send(Request(1, "create"));
  // Strings: unpaired surrogates and non-ASCII kept, a NUL ends the stored text, null and "".
  const std::u16string odd = u"a\xD800z\xDC00\x017E\"\\\x0001";
  talk.Send(Put(2, 1, "XmlDoc", Quoted(odd)))
      .Send(Put(3, 1, "CertSubject", Quoted(std::u16string(u"before\0after", 12))))
      .Send(Put(4, 1, "UserName", "\"set\""))
      .Send(Put(5, 1, "LocalTimeStamp", "\"\""))
      .Send(Put(6, 1, "CertIssuerName", Quoted(u"\xDBFF")))
      .Send(Put(7, 1, "CertSerial", "\"0a1bff\""))
      .Send(Put(8, 1, "Advanced", "1"))
      .Send(Put(9, 1, "CertFindOption", "-32768"))
      .Send(Put(10, 1, "Handle", "4294967295"))
      .Send(Put(11, 1, "Advanced", "true"))
      .Send(Get(12, 1, "Version"))
      .Send(Get(13, 1, "XmlDoc"))
      .Send(Get(14, 1, "ErrorStr"))
      .Send(Get(15, 1, "ErrorNo"))
      .Send(On(16, "state", 1));
  // Values that do not fit their property.
  int id = 100;
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"Advanced", "32768"}, {"Advanced", "1.5"}, {"CertFindOption", "\"1\""}, {"Handle", "-1"},
           {"Handle", "4294967296"}, {"Handle", "true"}, {"XmlDoc", "7"}, {"XmlDoc", "[\"a\"]"}, {"CertSerial", "false"}}) {
    talk.Send(Put(id++, 1, name, value));
  }
  talk.Send(Put(200, 1, "Version", "\"2\"")).Send(Put(201, 1, "ErrorNo", "0")).Send(Get(202, 1, "Bogus"))
      .Send(Get(203, 2, "XmlDoc")).Send(Get(204, 1, "xmldoc"));
  const Answered answered = talk.Run(world());
  ASSERT_EQ(answered.status, 0) << answered.err;

  EXPECT_EQ(Text(*answered.Answer(2).Member(u"value")), odd);
  EXPECT_EQ(Text(*answered.Answer(3).Member(u"value")), u"before");
  EXPECT_EQ(Text(*answered.Answer(4).Member(u"value")), u"set");
  EXPECT_EQ(Text(*answered.Answer(5).Member(u"value")), u"");
  EXPECT_EQ(Text(*answered.Answer(6).Member(u"value")), u"\xDBFF");
  EXPECT_EQ(Text(*answered.Answer(7).Member(u"value")), u"0A1BFF");
  // The dispatch layer makes any truth value of a VARIANT_BOOL -1, as for a page's script.
  EXPECT_EQ(Number(*answered.Answer(8).Member(u"value")), -1);
  EXPECT_EQ(Number(*answered.Answer(9).Member(u"value")), -32768);
  EXPECT_EQ(Number(*answered.Answer(10).Member(u"value")), 4294967295.0);
  EXPECT_EQ(Number(*answered.Answer(11).Member(u"value")), -1) << "true is VARIANT_TRUE";
  EXPECT_EQ(Text(*answered.Answer(12).Member(u"value")), u"1.0.1.0");
  EXPECT_EQ(Text(*answered.Answer(13).Member(u"value")), odd);
  EXPECT_TRUE(answered.Answer(14).Member(u"value")->IsNull()) << "ErrorStr reads null when unset";
  EXPECT_EQ(Number(*answered.Answer(15).Member(u"value")), 0);
  const JsonValue& state = answered.Answer(16);
  EXPECT_EQ(Text(Field(state, u"properties", u"XmlDoc")), odd);
  EXPECT_EQ(Text(Field(state, u"properties", u"UserName")), u"set");
  EXPECT_EQ(Text(Field(state, u"properties", u"CertIssuerName")), u"\xDBFF");
  EXPECT_EQ(Text(Field(state, u"properties", u"CertSerial")), u"0A1BFF");
  EXPECT_EQ(Number(Field(state, u"properties", u"Advanced")), -1);
  EXPECT_EQ(Number(Field(state, u"properties", u"Handle")), 4294967295.0);
  EXPECT_TRUE(Field(state, u"errors", u"ErrorDesc").IsNull());
  for (int bad = 100; bad < id; ++bad) EXPECT_EQ(ErrorCode(answered.Answer(bad)), "QB_BAD_VALUE") << bad;
  EXPECT_EQ(ErrorCode(answered.Answer(200)), "QB_READ_ONLY");
  EXPECT_EQ(ErrorCode(answered.Answer(201)), "QB_READ_ONLY");
  EXPECT_EQ(ErrorCode(answered.Answer(202)), "QB_NO_PROPERTY");
  EXPECT_EQ(ErrorCode(answered.Answer(203)), "QB_NO_OBJECT");
  EXPECT_EQ(ErrorCode(answered.Answer(204)), "QB_NO_PROPERTY") << "names are matched exactly";
  // The writer's output is ASCII whatever the strings hold.
  for (const std::string& frame : answered.frames) {
    for (const char c : frame) ASSERT_TRUE(c >= 0x20 && c < 0x7F) << frame;
  }
}

// A put that asks for no echo is answered "same" only when the component holds exactly what was
// sent; any conversion of the dispatch layer still comes back as the value read.
TEST_F(NativeHost, APutWithoutEchoSaysSameOnlyForAnUnchangedValue) {
  const auto quiet = [](int id, const std::string& name, const std::string& value, const std::string& echo = "false") {
    return Request(id, "put", "\"object\":1,\"name\":\"" + name + "\",\"value\":" + value + ",\"echo\":" + echo);
  };
  const Answered answered = Conversation()
                                .Send(Request(1, "create"))
                                .Send(quiet(2, "XmlDoc", Quoted(u"<doc>\u00e8</doc>")))
                                .Send(quiet(3, "CertSubject", Quoted(std::u16string(u"cut\0here", 8))))
                                .Send(quiet(4, "CertSerial", "\"0a1b\""))
                                .Send(quiet(5, "Handle", "7"))
                                .Send(quiet(6, "Advanced", "true"))
                                .Send(quiet(7, "UserName", "\"kept\"", "true"))
                                .Send(quiet(8, "UserName", "\"x\"", "0"))
                                .Send(Get(9, 1, "XmlDoc"))
                                .Run(world());
  ASSERT_EQ(answered.status, 0) << answered.err;
  for (const int same : {2, 5}) {
    EXPECT_TRUE(*answered.Answer(same).Member(u"same")->Bool()) << same;
    EXPECT_EQ(answered.Answer(same).Member(u"value"), nullptr) << same;
  }
  EXPECT_EQ(Text(*answered.Answer(3).Member(u"value")), u"cut");
  EXPECT_EQ(Text(*answered.Answer(4).Member(u"value")), u"0A1B");
  EXPECT_EQ(Number(*answered.Answer(6).Member(u"value")), -1) << "true is held as VARIANT_TRUE";
  EXPECT_EQ(Text(*answered.Answer(7).Member(u"value")), u"kept") << "echo true answers as a plain put";
  EXPECT_EQ(ErrorCode(answered.Answer(8)), "QB_BAD_REQUEST");
  EXPECT_EQ(Text(*answered.Answer(9).Member(u"value")), u"<doc>\u00e8</doc>");
}

// A string the page never set stays null for the component; one set to "" is present. The page
// cannot put null: the dispatch layer refuses it as a type mismatch, as a script engine's null.
TEST_F(NativeHost, NullAndEmptyStayDistinctForTheComponent) {
  const Answered answered = Conversation()
                                .Send(Request(1, "create"))
                                .Send(Put(2, 1, "CertFindOption", "1"))
                                .Send(Put(3, 1, "CertSubject", "\"Test Signer\""))
                                .Send(On(4, "sign", 1))
                                .Send(Put(5, 1, "XmlDoc", "\"\""))
                                .Send(On(6, "sign", 1))
                                .Send(Put(7, 1, "XmlDoc", "null"))
                                .Send(Get(8, 1, "XmlDoc"))
                                .Send(Put(9, 1, "CertFindOption", "7"))
                                .Send(Put(10, 1, "XmlDoc", "\"<doc/>\""))
                                .Send(On(11, "sign", 1))
                                .Run(world());
  EXPECT_EQ(Number(Field(answered.Answer(4), u"errors", u"ErrorNo")), 34);
  EXPECT_EQ(Text(Field(answered.Answer(4), u"errors", u"ErrorStr")), u"ERR_XMLDOC_EMPTY");
  EXPECT_EQ(Number(Field(answered.Answer(6), u"errors", u"ErrorNo")), 13);
  EXPECT_EQ(Text(Field(answered.Answer(6), u"errors", u"ErrorStr")), u"ERR_PARSING_XML");
  EXPECT_EQ(ErrorCode(answered.Answer(7)), "QB_DISPATCH");
  EXPECT_EQ(Text(*answered.Answer(8).Member(u"value")), u"");
  EXPECT_EQ(Number(*answered.Answer(9).Member(u"value")), 7);
  EXPECT_EQ(Text(Field(answered.Answer(11), u"errors", u"ErrorStr")), u"ERR_CERT_NOT_FOUND");
}

TEST_F(NativeHost, TransformsASmallDocument) {
  const std::u16string xsl =
      u"<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
      u"<xsl:output method=\"text\"/><xsl:template match=\"/\">Total: <xsl:value-of select=\"sum(//n)\"/>"
      u" \x010D</xsl:template></xsl:stylesheet>";
  const Answered answered = Conversation()
                                .Send(Request(1, "create"))
                                .Send(Put(2, 1, "XmlDoc", "\"<doc><n>2</n><n>40</n></doc>\""))
                                .Send(On(3, "transform", 1, "\"xsl\":" + Quoted(xsl)))
                                .Send(On(4, "transform", 1, "\"xsl\":null"))
                                .Send(On(5, "transform", 1))
                                .Run(world());
  const JsonValue& result = answered.Answer(3);
  EXPECT_EQ(Text(*result.Member(u"result")), u"Total: 42 \x010D");
  EXPECT_EQ(Number(Field(result, u"errors", u"ErrorNo")), 0);
  EXPECT_EQ(result.Member(u"properties"), nullptr) << "Transform changes nothing of the object";
  EXPECT_EQ(ErrorCode(answered.Answer(4)), "QB_DISPATCH") << "a null stylesheet is a type mismatch";
  EXPECT_EQ(ErrorCode(answered.Answer(5)), "QB_BAD_REQUEST");
}

TEST_F(NativeHost, SignsByUserNameAndSubjectAndXmlsec1Verifies) {
  const auto& signer = quillbox::test::fixture::kSigner;
  const Answered answered = Conversation()
                                .Send(Request(1, "create"))
                                .Send(Put(2, 1, "XmlDoc", Quoted(u"<obrazec><ime>Ana \x017Dagar</ime></obrazec>")))
                                .Send(Put(3, 1, "CertFindOption", "1"))
                                .Send(Put(4, 1, "CertSubject", "\"Test Signer\""))
                                .Send(Put(5, 1, "Advanced", "-1"))
                                .Send(Put(6, 1, "UserName", "\"ana\""))
                                .Send(Put(7, 1, "LocalTimeStamp", "\"2026-12-08T10:00:00\""))
                                .Send(On(8, "sign", 1))
                                .Send(Get(9, 1, "XmlDoc"))
                                .Run(world());
  ASSERT_EQ(answered.status, 0) << answered.err;
  const JsonValue& sign = answered.Answer(8);
  ASSERT_EQ(*sign.Member(u"result")->Bool(), true) << Utf8(Text(Field(sign, u"errors", u"ErrorStr")));
  EXPECT_EQ(Number(Field(sign, u"errors", u"ErrorNo")), 0);
  const std::u16string document = Text(Field(sign, u"properties", u"XmlDoc"));
  EXPECT_EQ(document, Text(*answered.Answer(9).Member(u"value")));
  EXPECT_NE(document.find(u"<ime>Ana \x017Dagar</ime><Signature"), std::u16string::npos);
  EXPECT_NE(document.find(u"ana"), std::u16string::npos);

  quillbox::test::TempDir dir("quillbox-bridge-verify");
  const quillbox::test::NssDatabase store = quillbox::test::NssDatabase::CopyOf(world().Path("nssdb"));
  store.ExportPem(signer.nickname, dir / "signer.pem");
  const auto verified = quillbox::test::VerifyWithXmlsec1(Utf8(document), dir / "signer.pem");
  EXPECT_TRUE(verified.ok) << verified.output;
}

TEST_F(NativeHost, TwoObjectsShareOneErrorState) {
  const Answered answered = Conversation()
                                .Send(Request(1, "create"))
                                .Send(Request(2, "create"))
                                .Send(On(3, "sign", 1))
                                .Send(On(4, "state", 2))
                                .Send(Get(5, 2, "ErrorStr"))
                                .Send(Request(6, "create"))
                                .Send(On(7, "release", 1))
                                .Send(On(8, "state", 1))
                                .Send(On(9, "finalize", 2))
                                .Run(world());
  EXPECT_EQ(Number(*answered.Answer(1).Member(u"object")), 1);
  EXPECT_EQ(Number(*answered.Answer(2).Member(u"object")), 2);
  EXPECT_EQ(Text(Field(answered.Answer(3), u"errors", u"ErrorStr")), u"ERR_XMLDOC_EMPTY");
  EXPECT_EQ(Number(Field(answered.Answer(4), u"errors", u"ErrorNo")), 34);
  EXPECT_EQ(Text(*answered.Answer(5).Member(u"value")), u"ERR_XMLDOC_EMPTY");
  // A new object empties the name and description; the number stays.
  EXPECT_EQ(Number(Field(answered.Answer(6), u"errors", u"ErrorNo")), 34);
  EXPECT_TRUE(Field(answered.Answer(6), u"errors", u"ErrorStr").IsNull());
  EXPECT_EQ(*answered.Answer(7).Member(u"ok")->Bool(), true);
  EXPECT_EQ(ErrorCode(answered.Answer(8)), "QB_NO_OBJECT");
  EXPECT_EQ(Number(Field(answered.Answer(9), u"errors", u"ErrorNo")), 34);
}

// The world has no display: the picker cannot be shown, and the call fails as a closed picker.
TEST_F(NativeHost, ShowCertsDlgWithoutADisplayChoosesNothing) {
  const Answered answered = Conversation()
                                .Send(Request(1, "create"))
                                .Send(Put(2, 1, "CertIssuerName", "\"kept\""))
                                .Send(On(3, "showCertsDlg", 1))
                                .Run(world());
  const JsonValue& shown = answered.Answer(3);
  EXPECT_EQ(*shown.Member(u"result")->Bool(), false);
  EXPECT_EQ(Text(Field(shown, u"errors", u"ErrorStr")), u"ERR_NO_CERT_SELECTED");
  EXPECT_EQ(Text(Field(shown, u"properties", u"CertIssuerName")), u"kept");
}

TEST(NativeHostConsent, AnOriginNotAllowedIsDeniedAndNothingIsSigned) {
  const auto world = MakeWorld("https://other.example");
  const std::string origin = "https://example.org";
  const Answered answered = Conversation(origin)
                                .Send(Request(1, "create"))
                                .Send(Put(2, 1, "XmlDoc", "\"<doc/>\""))
                                .Send(Put(3, 1, "CertFindOption", "1"))
                                .Send(Put(4, 1, "CertSubject", "\"Test Signer\""))
                                .Send(On(5, "sign", 1))
                                .Send(Request(6, "create"))
                                .Send(On(7, "transform", 2, "\"xsl\":\"<x/>\""))
                                .Send(On(8, "showCertsDlg", 2))
                                .Send(On(9, "finalize", 1))
                                .Run(*world);
  ASSERT_EQ(answered.status, 0) << answered.err;
  const JsonValue& sign = answered.Answer(5);
  EXPECT_EQ(*sign.Member(u"result")->Bool(), false);
  EXPECT_EQ(Number(Field(sign, u"errors", u"ErrorNo")), 41);
  EXPECT_EQ(Text(Field(sign, u"errors", u"ErrorStr")), u"ERR_ACCESS_DENIED");
  EXPECT_NE(Utf8(Text(Field(sign, u"errors", u"ErrorDesc"))).find(origin), std::string::npos);
  EXPECT_EQ(Text(Field(sign, u"properties", u"XmlDoc")), u"<doc/>") << "nothing was signed";
  // The refusal reads like the component's own error: a new object empties its name.
  EXPECT_EQ(Number(Field(answered.Answer(6), u"errors", u"ErrorNo")), 41);
  EXPECT_TRUE(Field(answered.Answer(6), u"errors", u"ErrorStr").IsNull());
  EXPECT_EQ(Text(*answered.Answer(7).Member(u"result")), u"");
  EXPECT_EQ(Text(Field(answered.Answer(7), u"errors", u"ErrorStr")), u"ERR_ACCESS_DENIED");
  EXPECT_EQ(*answered.Answer(8).Member(u"result")->Bool(), false);
  EXPECT_EQ(Number(Field(answered.Answer(8), u"errors", u"ErrorNo")), 41);
  EXPECT_EQ(Number(Field(answered.Answer(9), u"errors", u"ErrorNo")), 41);
  EXPECT_TRUE(Field(answered.Answer(9), u"errors", u"ErrorStr").IsNull());

  // Without an allow file nothing is allowed either.
  std::filesystem::remove(world->Path(".config/quillbox/browser-origins"));
  const Answered none = Conversation(origin).Send(Request(1, "create")).Send(On(2, "sign", 1)).Run(*world);
  EXPECT_EQ(Number(Field(none.Answer(2), u"errors", u"ErrorNo")), 41);
}

}  // namespace
}  // namespace quillbox::bridge::test
