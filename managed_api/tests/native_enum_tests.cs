// The C# copies of the core's enumerations against the C++ headers: the
// build writes the headers' enumerations into NativeEnumTable
// (scripts/native_enums.py), and every enumeration that the conversion
// family converts must agree with it. The native mirror's names and values
// are the headers' own; every conversion covers exactly the values the
// header declares; and each of them reaches a host value of the same name
// (the header's prefix left off). A value changed, added or renamed on one
// side only fails here.
using System;
using System.Collections.Generic;
using System.Linq;
using xClientInterfaces;

namespace xClientWithEmailAPI.Tests
{
    public static class NativeEnumTests
    {
        // Mirrors whose C++ enumeration has another qualified name here.
        private static readonly Dictionary<string, string> kElsewhere = new Dictionary<string, string>
        {
            { "xRD::eResourceUploadStartResult", "xClientAPI::eResourceUploadStartResult" },
            { "xRD::eResourceDownloadStartResult", "xClientAPI::eResourceDownloadStartResult" },
        };

        // Results that the core hands over as plain int values, with no
        // enumeration of its own to compare with.
        private static readonly HashSet<string> kPlainInts = new HashSet<string>
        {
            "xRD::eResourceRecallResult", "xRD::eUserCheckResult", "xRD::eUserPhoneNumberSetResult", "xRD::eServiceMode",
            "xRD::eServiceReadOnlyReason", "xRD::eEnteringStartResult", "xRD::eApproveCodeResult", "xRD::eAuthSetResult",
            "xRD::eAuthCheckResult", "xRD::eAuthChangeStartResult", "xRD::eAuthRestoreStartResult",
            "xClientWithEmail::eRDAccountType", "xClientWithEmail::eRDAccoundExecutorAuthCallStartResult",
            "xClientWithEmail::eRDAccoundExecutorChangePasswordCallStartResult",
        };

        private static readonly string[] kNativeNamespaces = { "xClientWithEmail", "xRD", "xEmail" };

        private static bool IsNative(Type type) { return kNativeNamespaces.Contains(type.Namespace); }

        private static string CppName(Type type)
        {
            string name = type.FullName.Replace('+', '.').Replace(".", "::");
            string elsewhere;
            return kElsewhere.TryGetValue(name, out elsewhere) ? elsewhere : name;
        }

        private static Dictionary<string, List<KeyValuePair<string, int>>> Headers()
        {
            var enums = new Dictionary<string, List<KeyValuePair<string, int>>>();
            foreach (string row in NativeEnumTable.Rows)
            {
                string[] parts = row.Split('|');
                List<KeyValuePair<string, int>> members;
                if (!enums.TryGetValue(parts[0], out members)) enums[parts[0]] = members = new List<KeyValuePair<string, int>>();
                members.Add(new KeyValuePair<string, int>(parts[1], int.Parse(parts[2])));
            }
            return enums;
        }

        // The host's (or the mirror's) name for a header's enumerator: the
        // same, or the header's with a prefix of whole words left off.
        private static bool SameName(string header, string csharp)
        {
            return header == csharp || header.EndsWith("_" + csharp, StringComparison.Ordinal);
        }

        [Test]
        public static void EveryConvertedEnumerationAgreesWithTheHeaders()
        {
            Dictionary<string, List<KeyValuePair<string, int>>> headers = Headers();
            var faults = new List<string>();
            var checkedTypes = new HashSet<Type>();
            foreach (ConversionTests.Row row in ConversionTests.Rows())
            {
                bool fromNative = IsNative(row.From);
                Type native = fromNative ? row.From : row.To;
                Type host = fromNative ? row.To : row.From;
                if (!IsNative(native)) continue;
                string cpp = CppName(native);
                List<KeyValuePair<string, int>> declared;
                bool found = headers.TryGetValue(cpp, out declared);
                if (kPlainInts.Contains(cpp))
                {
                    if (found) faults.Add(cpp + ": the headers declare it now; compare it");
                    continue;
                }
                if (!found)
                {
                    faults.Add(cpp + ": no such enumeration in the headers");
                    continue;
                }
                // The conversion covers exactly the declared values.
                var covered = new SortedSet<int>();
                for (int i = 0; i < row.Pairs.Length; i += 2) covered.Add(row.Pairs[fromNative ? i : i + 1]);
                var values = new SortedSet<int>(declared.Select(m => m.Value));
                if (!covered.SetEquals(values))
                    faults.Add(string.Format("{0}: the header declares {1}, the conversion to {2} covers {3}", cpp,
                                             string.Join(",", values), host.Name, string.Join(",", covered)));
                // An identity conversion: each declared value has a host value
                // of that number and that name.
                bool identity = true;
                for (int i = 0; i < row.Pairs.Length; i += 2) identity &= row.Pairs[i] == row.Pairs[i + 1];
                if (identity && !IsNative(host))
                {
                    foreach (KeyValuePair<string, int> member in declared)
                    {
                        string name = Enum.GetName(host, member.Value);
                        if (name == null || !SameName(member.Key, name))
                            faults.Add(string.Format("{0}::{1} = {2}: {3} has {4}", cpp, member.Key, member.Value, host.FullName,
                                                     name == null ? "no such value" : name));
                    }
                }
                checkedTypes.Add(native);
            }
            // The mirror's own members are the header's, for every mirrored
            // enumeration of the layer, converted or not.
            foreach (Type native in typeof(eMarshal).Assembly.GetTypes().Where(t => t.IsEnum && IsNative(t)))
            {
                string cpp = CppName(native);
                List<KeyValuePair<string, int>> declared;
                if (kPlainInts.Contains(cpp)) continue;
                if (!headers.TryGetValue(cpp, out declared))
                {
                    if (!checkedTypes.Contains(native)) faults.Add(cpp + ": no such enumeration in the headers");
                    continue;
                }
                foreach (string name in Enum.GetNames(native))
                {
                    int value = (int)Enum.Parse(native, name);
                    if (!declared.Any(m => m.Value == value && SameName(m.Key, name)))
                        faults.Add(string.Format("{0}: the mirror's {1} = {2} is not in the header", cpp, name, value));
                }
            }
            Check.True(faults.Count == 0, faults.Count + " disagreements:\n  " + string.Join("\n  ", faults));
            Check.True(checkedTypes.Count > 50, "every converted enumeration compared, " + checkedTypes.Count);
        }
    }
}
