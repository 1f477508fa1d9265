#include "base/countries.h"

#include <array>

namespace xBase {
namespace {

// ISO 3166-1 alpha-2 codes and their calling codes, ordered by calling code
// as text. Rows that share a code keep this order: lookups by code prefix
// take the first of them.
constexpr std::array<eCountryRow, 248> kCountryRows = {{
    {"1", "US"}, {"1", "AS"}, {"1", "AI"}, {"1", "AG"}, {"1", "BS"}, {"1", "BB"},
    {"1", "BM"}, {"1", "VG"}, {"1", "CA"}, {"1", "KY"}, {"1", "DM"}, {"1", "DO"},
    {"1", "GD"}, {"1", "GU"}, {"1", "JM"}, {"1", "MS"}, {"1", "MP"}, {"1", "PR"},
    {"1", "KN"}, {"1", "LC"}, {"1", "VC"}, {"1", "SX"}, {"1", "TT"}, {"1", "TC"},
    {"1", "VI"}, {"20", "EG"}, {"211", "SS"}, {"212", "MA"}, {"212", "EH"}, {"213", "DZ"},
    {"216", "TN"}, {"218", "LY"}, {"220", "GM"}, {"221", "SN"}, {"222", "MR"}, {"223", "ML"},
    {"224", "GN"}, {"225", "CI"}, {"226", "BF"}, {"227", "NE"}, {"228", "TG"}, {"229", "BJ"},
    {"230", "MU"}, {"231", "LR"}, {"232", "SL"}, {"233", "GH"}, {"234", "NG"}, {"235", "TD"},
    {"236", "CF"}, {"237", "CM"}, {"238", "CV"}, {"239", "ST"}, {"240", "GQ"}, {"241", "GA"},
    {"242", "CG"}, {"243", "CD"}, {"244", "AO"}, {"245", "GW"}, {"246", "IO"}, {"248", "SC"},
    {"249", "SD"}, {"250", "RW"}, {"251", "ET"}, {"252", "SO"}, {"253", "DJ"}, {"254", "KE"},
    {"255", "TZ"}, {"256", "UG"}, {"257", "BI"}, {"258", "MZ"}, {"260", "ZM"}, {"261", "MG"},
    {"262", "RE"}, {"262", "YT"}, {"263", "ZW"}, {"264", "NA"}, {"265", "MW"}, {"266", "LS"},
    {"267", "BW"}, {"268", "SZ"}, {"269", "KM"}, {"27", "ZA"}, {"290", "SH"}, {"291", "ER"},
    {"297", "AW"}, {"298", "FO"}, {"299", "GL"}, {"30", "GR"}, {"31", "NL"}, {"32", "BE"},
    {"33", "FR"}, {"34", "ES"}, {"350", "GI"}, {"351", "PT"}, {"352", "LU"}, {"353", "IE"},
    {"354", "IS"}, {"355", "AL"}, {"356", "MT"}, {"357", "CY"}, {"358", "FI"}, {"359", "BG"},
    {"36", "HU"}, {"370", "LT"}, {"371", "LV"}, {"372", "EE"}, {"373", "MD"}, {"374", "AM"},
    {"375", "BY"}, {"376", "AD"}, {"377", "MC"}, {"378", "SM"}, {"379", "VA"}, {"380", "UA"},
    {"381", "RS"}, {"382", "ME"}, {"385", "HR"}, {"386", "SI"}, {"387", "BA"}, {"389", "MK"},
    {"39", "IT"}, {"40", "RO"}, {"41", "CH"}, {"420", "CZ"}, {"421", "SK"}, {"423", "LI"},
    {"43", "AT"}, {"44", "GB"}, {"44", "GG"}, {"44", "IM"}, {"44", "JE"}, {"45", "DK"},
    {"46", "SE"}, {"47", "NO"}, {"47", "SJ"}, {"47", "BV"}, {"48", "PL"}, {"49", "DE"},
    {"500", "FK"}, {"500", "GS"}, {"501", "BZ"}, {"502", "GT"}, {"503", "SV"}, {"504", "HN"},
    {"505", "NI"}, {"506", "CR"}, {"507", "PA"}, {"508", "PM"}, {"509", "HT"}, {"51", "PE"},
    {"52", "MX"}, {"53", "CU"}, {"54", "AR"}, {"55", "BR"}, {"56", "CL"}, {"57", "CO"},
    {"58", "VE"}, {"590", "GP"}, {"590", "BL"}, {"590", "MF"}, {"591", "BO"}, {"592", "GY"},
    {"593", "EC"}, {"594", "GF"}, {"595", "PY"}, {"596", "MQ"}, {"596", "TF"}, {"597", "SR"},
    {"598", "UY"}, {"599", "CW"}, {"599", "BQ"}, {"60", "MY"}, {"61", "AU"}, {"61", "CX"},
    {"61", "CC"}, {"62", "ID"}, {"63", "PH"}, {"64", "NZ"}, {"65", "SG"}, {"66", "TH"},
    {"670", "TL"}, {"672", "AQ"}, {"672", "NF"}, {"672", "HM"}, {"673", "BN"}, {"674", "NR"},
    {"675", "PG"}, {"676", "TO"}, {"677", "SB"}, {"678", "VU"}, {"679", "FJ"}, {"680", "PW"},
    {"681", "WF"}, {"682", "CK"}, {"683", "NU"}, {"685", "WS"}, {"686", "KI"}, {"687", "NC"},
    {"688", "TV"}, {"689", "PF"}, {"690", "TK"}, {"691", "FM"}, {"692", "MH"}, {"699", "UM"},
    {"7", "KZ"}, {"7", "RU"}, {"81", "JP"}, {"82", "KR"}, {"84", "VN"}, {"850", "KP"},
    {"852", "HK"}, {"853", "MO"}, {"855", "KH"}, {"856", "LA"}, {"86", "CN"}, {"872", "PN"},
    {"880", "BD"}, {"886", "TW"}, {"90", "TR"}, {"91", "IN"}, {"92", "PK"}, {"93", "AF"},
    {"94", "LK"}, {"95", "MM"}, {"960", "MV"}, {"961", "LB"}, {"962", "JO"}, {"963", "SY"},
    {"964", "IQ"}, {"965", "KW"}, {"966", "SA"}, {"967", "YE"}, {"968", "OM"}, {"970", "PS"},
    {"971", "AE"}, {"972", "IL"}, {"973", "BH"}, {"974", "QA"}, {"975", "BT"}, {"976", "MN"},
    {"977", "NP"}, {"98", "IR"}, {"992", "TJ"}, {"993", "TM"}, {"994", "AZ"}, {"995", "GE"},
    {"996", "KG"}, {"998", "UZ"},
}};

}  // namespace

size_t eCountries::GetRowCount() { return kCountryRows.size(); }

const eCountryRow& eCountries::GetRow(size_t index) { return kCountryRows.at(index); }

std::string eCountries::GetPhoneCodeByIso(const std::string& iso) {
  if (iso.empty()) return std::string();
  for (const eCountryRow& row : kCountryRows) {
    if (iso == row.iso) return std::string("+") + row.code;
  }
  return std::string();
}

int eCountries::FindByCodePrefix(std::string_view digits) {
  for (size_t i = 0; i < kCountryRows.size(); ++i) {
    if (digits.starts_with(kCountryRows[i].code)) return static_cast<int>(i);
  }
  return -1;
}

void eCountries::CollectIsoCodes(std::string_view code, eStrings& list) {
  for (const eCountryRow& row : kCountryRows) {
    if (code == row.code) list.Add(std::string(row.iso));
  }
}

}  // namespace xBase
