// links: zvk_email_ews
//
// Writing the SOAP text of a CreateItem that carries a 10 MB attachment
// (base64 text, as the mail model keeps it) with a short HTML body, three
// recipients and one extra header line: our envelope writer beside libxml2
// building the same tree and printing it with xmlDocDumpMemory, in the same
// run. The table at the end gives both in documents per second and MB/s of
// SOAP text.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdio>
#include <string>

#include "bench/bench_support.h"
#include "zvk_email_ews/ews_msgs.h"
#include "zvk_email_ews/ews_xml.h"

namespace {

// libxml2's text type for a C text (its BAD_CAST macro casts const away).
const xmlChar* X(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

constexpr size_t kAttachmentSize = 10 * 1024 * 1024;

const std::string& Attachment() {
  static const std::string content = [] {
    const std::string unit = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChw";
    std::string out;
    out.reserve(kAttachmentSize);
    while (out.size() < kAttachmentSize) out += unit;
    out.resize(kAttachmentSize);
    return out;
  }();
  return content;
}

xEmail::eEmailMessage Message() {
  xEmail::eEmailMessage message;
  message.from = xEmail::eEmailBox("Alice", "alice@example.test");
  message.to.emplace_back("Bob", "bob@example.test");
  message.cc.emplace_back("Carol", "carol@example.test");
  message.bcc.emplace_back("", "dave@example.test");
  message.subject = "Quarterly report & figures";
  message.text = "<html><body><p>See the <b>attached</b> figures.</p><img src=\"cid:a1\"></body></html>";
  message.is_html = true;
  message.header_properties.emplace_back("X-Zvk-Mail", "1");
  message.attaches.push_back({"figures.png", Attachment(), "a1", static_cast<uint32_t>(kAttachmentSize)});
  return message;
}

void BM_Ours(benchmark::State& state) {
  const xEmail::eEmailMessage message = Message();
  size_t bytes = 0;
  for (auto _ : state) {
    xEmailEWS::eXmlSendEmail request(message);
    const std::string soap = xEmailEWS::SoapEnvelopeWrite(request);
    bytes += soap.size();
    benchmark::DoNotOptimize(soap.data());
  }
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytes) / 1e6,
                                              benchmark::Counter::kIsRate);
  state.counters["docs/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate);
}

xmlNodePtr Child(xmlNodePtr parent, const char* name, const std::string* text = nullptr) {
  return xmlNewTextChild(parent, nullptr, X(name),
                         text ? X(text->c_str()) : nullptr);
}

void Mailbox(xmlNodePtr parent, const xEmail::eEmailBox& box) {
  xmlNodePtr mailbox = Child(parent, "t:Mailbox");
  if (!box.name.empty()) Child(mailbox, "t:Name", &box.name);
  Child(mailbox, "t:EmailAddress", &box.address);
}

// The same document built as a libxml2 tree (escaping by libxml2).
void BM_Libxml2(benchmark::State& state) {
  const xEmail::eEmailMessage message = Message();
  size_t bytes = 0;
  for (auto _ : state) {
    xmlDocPtr doc = xmlNewDoc(X("1.0"));
    xmlNodePtr envelope = xmlNewNode(nullptr, X("soap:Envelope"));
    xmlDocSetRootElement(doc, envelope);
    xmlNewProp(envelope, X("xmlns:xsi"), X("http://www.w3.org/2001/XMLSchema-instance"));
    xmlNewProp(envelope, X("xmlns:xsd"), X("http://www.w3.org/2001/XMLSchema"));
    xmlNewProp(envelope, X("xmlns:soap"), X("http://schemas.xmlsoap.org/soap/envelope/"));
    xmlNewProp(envelope, X("xmlns:m"),
               X("http://schemas.microsoft.com/exchange/services/2006/messages"));
    xmlNewProp(envelope, X("xmlns:t"),
               X("http://schemas.microsoft.com/exchange/services/2006/types"));
    xmlNewProp(Child(Child(envelope, "soap:Header"), "t:RequestServerVersion"), X("Version"),
               X("Exchange2013_SP1"));
    xmlNodePtr create = Child(Child(envelope, "soap:Body"), "m:CreateItem");
    xmlNewProp(create, X("MessageDisposition"), X("SendAndSaveCopy"));
    xmlNewProp(Child(Child(create, "m:SavedItemFolderId"), "t:DistinguishedFolderId"), X("Id"),
               X("sentitems"));
    xmlNodePtr item = Child(Child(create, "m:Items"), "t:Message");
    Child(item, "t:Subject", &message.subject);
    xmlNewProp(Child(item, "t:Body", &message.text), X("BodyType"), X("HTML"));
    xmlNodePtr list = Child(item, "t:Attachments");
    for (const auto& attach : message.attaches) {
      xmlNodePtr file = Child(list, "t:FileAttachment");
      const std::string size = std::to_string(attach.size);
      const std::string yes = "true", no = "false";
      Child(file, "t:Name", &attach.name);
      Child(file, "t:ContentId", &attach.contentId);
      Child(file, "t:Size", &size);
      Child(file, "t:IsInline", &yes);
      Child(file, "t:IsContactPhoto", &no);
      Child(file, "t:Content", &attach.attach);
    }
    for (const auto& header : message.header_properties) {
      xmlNodePtr property = Child(item, "t:ExtendedProperty");
      xmlNodePtr uri = Child(property, "t:ExtendedFieldURI");
      xmlNewProp(uri, X("DistinguishedPropertySetId"), X("InternetHeaders"));
      xmlNewProp(uri, X("PropertyName"), X(header.name.c_str()));
      xmlNewProp(uri, X("PropertyType"), X("String"));
      Child(property, "t:Value", &header.value);
    }
    Mailbox(Child(item, "t:ToRecipients"), message.to[0]);
    Mailbox(Child(item, "t:CcRecipients"), message.cc[0]);
    Mailbox(Child(item, "t:BccRecipients"), message.bcc[0]);
    Mailbox(Child(item, "t:From"), message.from);
    xmlChar* text = nullptr;
    int size = 0;
    xmlDocDumpMemory(doc, &text, &size);
    bytes += static_cast<size_t>(size);
    benchmark::DoNotOptimize(text);
    xmlFree(text);
    xmlFreeDoc(doc);
  }
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytes) / 1e6,
                                              benchmark::Counter::kIsRate);
  state.counters["docs/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libxml2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  xmlInitParser();
  zvk_bench::SideBySideReporter reporter([](const zvk_bench::SideBySideReporter& r) {
    std::printf("\nCreateItem SOAP text with a 10 MB attachment\n");
    std::printf("%-24s %12s %12s\n", "", "docs/s", "MB/s");
    std::printf("%-24s %12.1f %12.1f\n", "ours (SoapEnvelopeWrite)", r.Counter("BM_Ours", "docs/s"),
                r.Counter("BM_Ours", "MB/s"));
    std::printf("%-24s %12.1f %12.1f\n", "libxml2 xmlDocDumpMemory",
                r.Counter("BM_Libxml2", "docs/s"), r.Counter("BM_Libxml2", "MB/s"));
  });
  return zvk_bench::RunSideBySide(argc, argv, reporter);
}
