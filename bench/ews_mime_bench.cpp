// links: zvk_email_ews
//
// Reading a GetItem answer that carries a 10 MB MimeContent (the base64 of
// a message with a large text body): our answer reader in full (XML, base64
// and the framework's MIME decoder), our reader for the result level alone
// (the XML pass over the same document), and libxml2's xmlReadMemory with
// the MimeContent text taken from its tree, in the same run. The table at
// the end gives answers per second and MB/s of answer text.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench/bench_support.h"
#include "zvk_crypto/cryptopp_basecoder.h"
#include "zvk_email_ews/ews_receive_msgs.h"
#include "zvk_email_ews/ews_xml.h"

namespace {

constexpr size_t kMimeContentSize = 10 * 1024 * 1024;

const std::string& Answer() {
  static const std::string answer = [] {
    std::string body;
    const std::string line = "The quarterly figures are attached below, line by line.\r\n";
    while (body.size() < kMimeContentSize * 3 / 4) body += line;
    const std::string mime =
        "From: Ann <ann@example.test>\r\nTo: bob@example.test\r\nSubject: Figures\r\n"
        "Message-ID: <m1@example.test>\r\nDate: Tue, 19 May 2020 10:00:00 +0000\r\n"
        "Content-Type: text/plain; charset=utf-8\r\n\r\n" + body;
    const std::string base64 = xCrypt::Base64Encode(mime);
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
           "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body "
           "xmlns:m=\"http://schemas.microsoft.com/exchange/services/2006/messages\" "
           "xmlns:t=\"http://schemas.microsoft.com/exchange/services/2006/types\">"
           "<m:GetItemResponse><m:ResponseMessages><m:GetItemResponseMessage ResponseClass=\"Success\">"
           "<m:ResponseCode>NoError</m:ResponseCode><m:Items><t:Message><t:MimeContent "
           "CharacterSet=\"UTF-8\">" + base64 + "</t:MimeContent><t:ItemId Id=\"msg-1\"/></t:Message>"
           "</m:Items></m:GetItemResponseMessage></m:ResponseMessages></m:GetItemResponse>"
           "</s:Body></s:Envelope>";
  }();
  return answer;
}

void Rate(benchmark::State& state) {
  state.counters["MB/s"] = benchmark::Counter(
      static_cast<double>(Answer().size()) * static_cast<double>(state.iterations()) / 1e6,
      benchmark::Counter::kIsRate);
  state.counters["docs/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate);
}

void BM_OursFull(benchmark::State& state) {
  for (auto _ : state) {
    xEmailEWS::eXmlGetEmailAck answer;
    if (!answer.Parse(Answer())) state.SkipWithError("not read");
    benchmark::DoNotOptimize(answer.content.data());
  }
  Rate(state);
}

void BM_OursXml(benchmark::State& state) {
  for (auto _ : state) {
    xEmailEWS::eXmlResult answer;
    if (!answer.Parse(Answer())) state.SkipWithError("not read");
    benchmark::DoNotOptimize(answer.level);
  }
  Rate(state);
}

const xmlNode* FindElement(const xmlNode* node, const char* name) {
  for (; node != nullptr; node = node->next) {
    if (node->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0) {
      return node;
    }
    if (const xmlNode* found = FindElement(node->children, name)) return found;
  }
  return nullptr;
}

void BM_Libxml2(benchmark::State& state) {
  for (auto _ : state) {
    xmlDocPtr doc = xmlReadMemory(Answer().data(), static_cast<int>(Answer().size()), nullptr,
                                  nullptr, XML_PARSE_NONET | XML_PARSE_HUGE);
    if (doc == nullptr) {
      state.SkipWithError("libxml2 refused the answer");
      break;
    }
    const xmlNode* mime = FindElement(xmlDocGetRootElement(doc), "MimeContent");
    xmlChar* text = mime ? xmlNodeGetContent(mime) : nullptr;
    benchmark::DoNotOptimize(text);
    xmlFree(text);
    xmlFreeDoc(doc);
  }
  Rate(state);
}

BENCHMARK(BM_OursFull)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursXml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libxml2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  xmlInitParser();
  zvk_bench::SideBySideReporter reporter([](const zvk_bench::SideBySideReporter& r) {
    std::printf("\nGetItem answer with a 10 MB MimeContent (%zu bytes)\n", Answer().size());
    std::printf("%-36s %12s %12s\n", "", "docs/s", "MB/s");
    std::printf("%-36s %12.1f %12.1f\n", "ours: XML, base64 and MIME decoder",
                r.Counter("BM_OursFull", "docs/s"), r.Counter("BM_OursFull", "MB/s"));
    std::printf("%-36s %12.1f %12.1f\n", "ours: XML only", r.Counter("BM_OursXml", "docs/s"),
                r.Counter("BM_OursXml", "MB/s"));
    std::printf("%-36s %12.1f %12.1f\n", "libxml2 xmlReadMemory + text",
                r.Counter("BM_Libxml2", "docs/s"), r.Counter("BM_Libxml2", "MB/s"));
  });
  return zvk_bench::RunSideBySide(argc, argv, reporter);
}
