// After every edit of a random edit sequence, a fresh parse of the edited text must build the
// same element records as the edited index holds. Sequences are seeded, so a failure repeats.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/xml_index_doc.h"
#include "tests/foundation/xml_index_check.h"
#include "tests/foundation/xml_index_random.h"

namespace {

void RunSequences(uint32_t firstSeed, int sequences, int edits, bool problems, uint32_t docFlags) {
  for (uint32_t seed = firstSeed; seed < firstSeed + uint32_t(sequences); ++seed) {
    RandomMarkup r(seed);
    CXmlIndexDoc doc;
    doc.SetDocFlags(docFlags);
    doc.SetText(r.Document(problems));
    ASSERT_EQ(CompareWithFreshParse(doc), "") << "seed " << seed << ": " << Printable(doc.GetText());
    for (int step = 0; step < edits; ++step) {
      const std::u16string before = doc.GetText();
      const std::string op = ApplyRandomEdit(r, doc);
      const std::string problem = CompareWithFreshParse(doc);
      const std::string navigation = CheckNavigation(doc);
      ASSERT_TRUE(problem.empty() && navigation.empty())
          << "seed " << seed << ", step " << step << ", " << op << ": " << problem << navigation << "\n  before: "
          << Printable(before) << "\n  after:  " << Printable(doc.GetText());
    }
  }
}

TEST(XmlIndexOracle, EditsOfWellFormedDocumentsKeepTheIndexEqualToAFreshParse) {
  RunSequences(1, 2000, 60, false, 0);
}

TEST(XmlIndexOracle, EditsNextToFlaggedTokensKeepTheIndexEqualToAFreshParse) {
  RunSequences(100001, 2000, 60, true, 0);
}

TEST(XmlIndexOracle, EditsOfADocumentThatIgnoresCaseKeepTheIndexEqualToAFreshParse) {
  RunSequences(200001, 600, 60, true, DOC_IGNORE_CASE);
}

}  // namespace
