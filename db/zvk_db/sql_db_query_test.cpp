// The result model of queries and the string-length validator.
#include "zvk_db/sql_db_query.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(DBResults, RowsFindCellsByExactName) {
  eDBResults results;
  eDBResult* result = results.AddResult();
  ASSERT_EQ(results.size(), 1u);
  eDBRow* row = result->rows.AddRow();
  eDBCell* first = row->CreateByName("Name");
  first->SetData(std::string("one"));
  eDBCell* second = row->CreateByName("Name");  // two columns of one name
  second->SetData(std::string("two"));
  row->CreateByName("id")->SetValue(42);

  EXPECT_EQ(row->Find("Name"), first);
  EXPECT_EQ(row->Find(std::string("Name")), first);
  EXPECT_EQ(row->Find("name"), nullptr);  // letter case matters
  EXPECT_EQ(row->Find("NAME"), nullptr);
  EXPECT_EQ(row->Find("missing"), nullptr);
  EXPECT_EQ(row->GetOrCreate("id")->GetValue(), 42);
  EXPECT_EQ(row->size(), 3u);
  EXPECT_EQ(row->GetOrCreate("new")->GetName(), "new");
  EXPECT_EQ(row->size(), 4u);
  EXPECT_EQ(first->AsString(), "one");

  eDBField* field = result->fields.CreateByName("id");
  field->SetType(DB_FIELD_BIGINT);
  EXPECT_EQ(result->fields.Find("id"), field);
}

TEST(DBCell, FloatsKeepBothForms) {
  eDBCell cell("x");
  cell.SetReal(0.1);
  EXPECT_EQ(cell.GetFloat(), 0.1f);
  EXPECT_EQ(cell.GetDouble(), 0.1);
  // The float sits in the value's low 4 bytes.
  const float f = 0.1f;
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  EXPECT_EQ(static_cast<uint64_t>(cell.GetValue()), bits);

  cell.SetReal(123456789.123456789);
  EXPECT_EQ(cell.GetDouble(), 123456789.123456789);
  EXPECT_NE(static_cast<double>(cell.GetFloat()), cell.GetDouble());

  cell.SetValue(-5);
  EXPECT_EQ(cell.GetValue(), -5);
  EXPECT_EQ(cell.GetDouble(), -5.0);
}

TEST(DBFieldType, Names) {
  const std::pair<int, const char*> names[] = {
      {0, "unknown"}, {1, "unknown"},   {2, "tinyint"}, {3, "smallint"}, {4, "int"},
      {5, "bigint"},  {6, "float"},     {7, "double"},  {8, "timestamp"}, {9, "date"},
      {10, "time"},   {11, "blob"},     {12, "varchar"}, {13, "unknown"}, {-1, "unknown"},
  };
  for (const auto& [type, name] : names) EXPECT_STREQ(GetDBFieldTypeName(type), name) << type;
}

class CountingQuery : public eDBQuery {
 public:
  CountingQuery() : eDBQuery(1, this, 3, -1, true) {}
  std::string BuildSQL() override { return "SELECT 1;"; }
};

TEST(DBQuery, ConstructionAndOwner) {
  const auto query = MakeReferenced<CountingQuery>();
  EXPECT_EQ(query->GetRefCount(), 1);
  EXPECT_EQ(query->GetKind(), 1);
  EXPECT_EQ(query->GetDatabaseId(), 3);
  EXPECT_EQ(query->GetId(), -1);
  EXPECT_TRUE(query->IsUseTransaction());
  EXPECT_FALSE(query->IsSuccess());
  EXPECT_EQ(query->GetOwner(), query.get());
  query->DetachOwner();
  EXPECT_EQ(query->GetOwner(), nullptr);
  query->GetResults().AddResult()->rows.AddRow()->CreateByName("a");
}

TEST(DBStringValidator, CutsValuesBeyondTheirLimit) {
  eDBStringValidatorGeneric validator(9);
  EXPECT_EQ(validator.GetTag(), 9);
  validator.SetLimit("name", 5);
  validator.SetLimit("free", 0);
  EXPECT_EQ(validator.GetLimit("name"), 5);
  EXPECT_EQ(validator.GetLimit("free"), 0);
  EXPECT_EQ(validator.GetLimit("other"), 0);
  EXPECT_EQ(validator.Check("name", std::string("abcde")), "abcde");
  EXPECT_EQ(validator.Check("name", std::string("abcdef")), "abcde");
  EXPECT_EQ(validator.Check("free", std::string(100, 'x')), std::string(100, 'x'));
  EXPECT_EQ(validator.Check("other", std::string(100, 'x')), std::string(100, 'x'));
  EXPECT_EQ(validator.Check("name", std::wstring(L"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9")),
            std::wstring(L"\u00e9\u00e9\u00e9\u00e9\u00e9"));
  EXPECT_EQ(validator.Check("name", std::wstring(L"abc")), L"abc");
}

}  // namespace
