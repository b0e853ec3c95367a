// The C++ codec and the devserver's codec (devserver/wirecodec.py, written on
// its own from the same wire rules) agree in both directions.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/foundation/Digest.h"
#include "sdk/NetWoring/NetWorkManager/DecodeGzipBase64.h"
#include "tests/support/DevServer.h"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Runs the devserver's codec through python3 in one go: "decode" reads a JSON
// list of base64 bodies and writes the list of their values; "encode" reads a
// list of values and writes the list of their bodies in base64.
const char* kScript = R"(
import base64, json, sys
sys.path.insert(0, sys.argv[1])
import wirecodec
mode, source, target = sys.argv[2:5]
with open(source, encoding="utf-8") as f:
    items = json.load(f)
if mode == "decode":
    out = [wirecodec.decode(base64.b64decode(item)) for item in items]
else:
    out = [base64.b64encode(wirecodec.encode(item)).decode("ascii") for item in items]
with open(target, "w", encoding="utf-8") as f:
    json.dump(out, f, ensure_ascii=False)
)";

// Each test crosses to Python through files: SetUp stores the script in a directory of its own,
// python() writes a list to "in", runs the script and parses "out", and TearDown deletes the
// directory. The process id in its name keeps test programs that run side by side from overwriting
// each other's files.
class CodecAgreement : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("qx-codec-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        write(dir_ / "codec.py", kScript);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file, so the contents are there before python3 is started.
    static void write(const fs::path& path, const std::string& contents) {
        std::ofstream(path, std::ios::binary) << contents;
    }
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // The devserver codec's output list for `mode` on the list `input`.
    json python(const std::string& mode, const json& input) {
        write(dir_ / "in", input.dump());
        // Removes an earlier result, so that a run which fails before writing cannot have old
        // output parsed as its answer.
        fs::remove(dir_ / "out");
        // The single quotes keep the shell from splitting paths that hold blanks; a path with a
        // single quote in it would end the quoting early. The script takes the devserver directory
        // as its first argument, then mode, source and target.
        const std::string command = "python3 '" + (dir_ / "codec.py").string() + "' '" +
                                    testsupport::sourceDirectory() + "/devserver' " + mode + " '" +
                                    (dir_ / "in").string() + "' '" + (dir_ / "out").string() + "'";
        // EXPECT, because the ASSERT macros return without a value and cannot stand in a function
        // that returns json.
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        // With exceptions off, a missing or broken output file parses to a discarded value, which
        // is no array, so the callers' is_array() check stops the test.
        return json::parse(read(dir_ / "out"), nullptr, false);
    }

    fs::path dir_;
};

std::vector<std::pair<std::string, json>> objects() {
    std::string longText;
    // Over 36,000 bytes of text, so its base64 runs far beyond the 64 characters after which the
    // C++ writer breaks the line. Quotes, backslashes and slashes are mixed in because JSON
    // writers may escape them differently.
    for (int i = 0; i < 1500; ++i) longText += "第" + std::to_string(i) + "条 record/\"quoted\"\\ ";
    return {
        {"empty", json::object()},
        {"ASCII request", {{"a", "player01"}, {"b", "secret"}, {"c", "3"}, {"d", "41"}, {"e", ""}}},
        {"Chinese answer", {{"a", "0"}, {"g", "用户名或密码错误"}, {"d", "注册成功，欢迎！"}}},
        {"escapes and emoji", {{"t", "line\nbreak\ttab \u0001 / \\ \"q\" 😀 𠀀"}}},
        {"nested", {{"code", "1"}, {"data", json::array({{{"a", 2}, {"d", "{\"PRIVATE\":\"k\"}"}}, nullptr, true, 1.5})}}},
        {"long", {{"a", "1"}, {"g", longText}}},
    };
}

}  // namespace

TEST_F(CodecAgreement, DevserverReadsWhatTheClientWrites) {
    const auto table = objects();
    json bodies = json::array();
    for (const auto& [name, object] : table)
        bodies.push_back(foundation::Digest::base64Encode(DecodeGzipBase64::codingJSON(object).value()));
    const json decoded = python("decode", bodies);
    ASSERT_TRUE(decoded.is_array());
    ASSERT_EQ(decoded.size(), table.size());
    // Entries are matched by position: the script keeps the order of its input, and the size check
    // above keeps the index inside the table.
    for (std::size_t i = 0; i < decoded.size(); ++i) EXPECT_EQ(decoded[i], table[i].second) << table[i].first;
}

TEST_F(CodecAgreement, ClientReadsWhatTheDevserverWrites) {
    const auto table = objects();
    json values = json::array();
    for (const auto& [name, object] : table) values.push_back(object);
    // The C++ reader refuses base64 with line breaks, so the long object passes only if the
    // devserver writes its base64 unbroken.
    const json bodies = python("encode", values);
    ASSERT_TRUE(bodies.is_array());
    ASSERT_EQ(bodies.size(), table.size());
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        auto body = foundation::Digest::base64Decode(bodies[i].get<std::string>());
        ASSERT_TRUE(body);
        EXPECT_EQ(DecodeGzipBase64::decodingJSON(*body), table[i].second) << table[i].first;
    }
}
