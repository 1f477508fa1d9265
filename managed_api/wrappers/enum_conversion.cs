// The enumeration half of the conversion family: every MarshalAs overload
// between a native enumeration and its host enumeration is one row of the
// tables below. Most rows are the identity over a contiguous range of
// values; a value outside its row throws ArgumentException naming both types
// and the value, and nothing is converted.
using System;
using System.Collections.Generic;
using xClientInterfaces;

namespace xClientWithEmailAPI
{
    public static partial class eMarshal
    {
        private const string kUnmappedValue =
            "For the 'From' ({0}) value ({1}) is not found the corresponding 'To' ({2}) value.";

        // from type -> to type -> from value -> to value
        private static readonly Dictionary<Type, Dictionary<Type, Dictionary<int, int>>> s_tables =
            BuildTables();

        private static Dictionary<Type, Dictionary<Type, Dictionary<int, int>>> BuildTables()
        {
            var tables = new Dictionary<Type, Dictionary<Type, Dictionary<int, int>>>();
            // Client.
            Identity(tables, typeof(xClientWithEmail.iClient.eState), typeof(eClientState), 0, 7);
            Identity(tables, typeof(xClientWithEmail.eClientCreateResult), typeof(eClientCreateResult), -3, 0);
            Identity(tables, typeof(xRD.eLibraryInitResult), typeof(eLibraryInitResult), -5, 0);
            Both(tables, typeof(xClientWithEmail.eDropAuthorizationTimeout), typeof(eDropAuthorizationTimeout), 0, 5);
            Identity(tables, typeof(xRD.eAppType), typeof(eAppType), -1, 4);
            // E-mail accounts.
            Both(tables, typeof(xEmail.eEncryption), typeof(eConnectionEncryption), 0, 2);
            Both(tables, typeof(xEmail.eServiceType), typeof(eEmailServiceType), 0, 3);
            Identity(tables, typeof(xClientWithEmail.iEmailAccount.eStatus), typeof(eEAStatus), 0, 8);
            Identity(tables, typeof(xClientWithEmail.eEmailConnectionState), typeof(eEmailConnectionState), 0, 6);
            Identity(tables, typeof(xClientWithEmail.eEmailConnectionFailReason), typeof(eEmailConnectionFailReason), 0, 5);
            Identity(tables, typeof(xClientWithEmail.iEAHandler_ConnectionState.eConnectionType), typeof(eConnectionType), 0, 1);
            Identity(tables, typeof(xEmail.eAuthFailReason), typeof(eEAAddAuthFailReason), 0, 10);
            Identity(tables, typeof(xClientWithEmail.eEALoginStartResult), typeof(eEALoginStartResult), -3, 0);
            Identity(tables, typeof(xClientWithEmail.eEAAddStartResult), typeof(eEAAddStartResult), -2, 0);
            Identity(tables, typeof(xClientWithEmail.eEAExecutorAddSetupStartResult), typeof(eEAExecutorAddSetupStartResult), -3, 0);
            Identity(tables, typeof(xClientWithEmail.iEAExecutor_Add.eState), typeof(eEAAddExecutorState), 0, 20);
            Identity(tables, typeof(xClientWithEmail.eEARemoveStartResult), typeof(eEARemoveStartResult), -2, 0);
            Identity(tables, typeof(xClientWithEmail.eEAChangeSettingsStartResult), typeof(eEAChangeSettingsStartResult), -1, 0);
            Identity(tables, typeof(xClientWithEmail.eEAExecutorSettingsChange), typeof(eEAExecutorSettingsChange), -4, 0);
            Identity(tables, typeof(xClientWithEmail.eEAExecutorSettingsChangeStartResult),
                     typeof(eEAExecutorSettingsChangeStartResult), -1, 0);
            Identity(tables, typeof(xClientWithEmail.iEAExecutor_ChangeSettingsSimpleAuth.eState),
                     typeof(eEAChangeSettingsExecutorState), 0, 13);
            Identity(tables, typeof(xClientWithEmail.iEAExecutor_ChangeSettingsSimpleAuth.eFailReason),
                     typeof(eEAChangeSettingsExecutorFailReason), 0, 18);
            // Cryptomail.
            Both(tables, typeof(xClientWithEmail.eAttachmentType), typeof(eAttachmentType), 0, 2);
            Identity(tables, typeof(xRD.eResourceStateRecall), typeof(eResourceStateRecall), 0, 2);
            Identity(tables, typeof(xRD.eResourceDeliveryStatus), typeof(eResourceDeliveryStatus), -1, 3);
            Pairs(tables, typeof(xClientWithEmail.iCryptomailExecutor_Loader.eFailReason), typeof(eCLoadExecutorFailReason),
                  0, 1, 1, 2);
            // Service accounts.
            Pairs(tables, typeof(xClientWithEmail.eRDAccountExtraLock_UnlockByPasswordResult), typeof(eUnlockByPasswordResult),
                  -3, 0, -2, 1, -1, 2, 0, 3);
            return tables;
        }

        private static Dictionary<int, int> Row(Dictionary<Type, Dictionary<Type, Dictionary<int, int>>> tables,
                                                Type from, Type to)
        {
            Dictionary<Type, Dictionary<int, int>> targets;
            if (!tables.TryGetValue(from, out targets))
            {
                targets = new Dictionary<Type, Dictionary<int, int>>();
                tables.Add(from, targets);
            }
            var row = new Dictionary<int, int>();
            targets.Add(to, row);  // a second row for one pair is a programming error
            return row;
        }

        private static void Identity(Dictionary<Type, Dictionary<Type, Dictionary<int, int>>> tables,
                                     Type from, Type to, int first, int last)
        {
            Dictionary<int, int> row = Row(tables, from, to);
            for (int value = first; value <= last; ++value) row.Add(value, value);
        }

        private static void Both(Dictionary<Type, Dictionary<Type, Dictionary<int, int>>> tables,
                                 Type native, Type host, int first, int last)
        {
            Identity(tables, native, host, first, last);
            Identity(tables, host, native, first, last);
        }

        // A table that is not the identity: pairs of (from, to).
        private static void Pairs(Dictionary<Type, Dictionary<Type, Dictionary<int, int>>> tables,
                                  Type from, Type to, params int[] pairs)
        {
            Dictionary<int, int> row = Row(tables, from, to);
            for (int i = 0; i + 1 < pairs.Length; i += 2) row.Add(pairs[i], pairs[i + 1]);
        }

        // Converts `value` by the row of its pair of types.
        private static TTo Map<TFrom, TTo>(TFrom value)
        {
            int from = Convert.ToInt32(value);
            Dictionary<Type, Dictionary<int, int>> targets;
            Dictionary<int, int> row;
            int to;
            if (!s_tables.TryGetValue(typeof(TFrom), out targets) || !targets.TryGetValue(typeof(TTo), out row) ||
                !row.TryGetValue(from, out to))
            {
                throw new ArgumentException(string.Format(kUnmappedValue, typeof(TFrom).FullName, from,
                                                          typeof(TTo).FullName));
            }
            return (TTo)Enum.ToObject(typeof(TTo), to);
        }

        public static eClientState MarshalAs(xClientWithEmail.iClient.eState v) { return Map<xClientWithEmail.iClient.eState, eClientState>(v); }
        public static eClientCreateResult MarshalAs(xClientWithEmail.eClientCreateResult v) { return Map<xClientWithEmail.eClientCreateResult, eClientCreateResult>(v); }
        public static eLibraryInitResult MarshalAs(xRD.eLibraryInitResult v) { return Map<xRD.eLibraryInitResult, eLibraryInitResult>(v); }
        public static eDropAuthorizationTimeout MarshalAs(xClientWithEmail.eDropAuthorizationTimeout v) { return Map<xClientWithEmail.eDropAuthorizationTimeout, eDropAuthorizationTimeout>(v); }
        public static xClientWithEmail.eDropAuthorizationTimeout MarshalAs(eDropAuthorizationTimeout v) { return Map<eDropAuthorizationTimeout, xClientWithEmail.eDropAuthorizationTimeout>(v); }
        public static eAppType MarshalAs(xRD.eAppType v) { return Map<xRD.eAppType, eAppType>(v); }
        public static eConnectionEncryption MarshalAs(xEmail.eEncryption v) { return Map<xEmail.eEncryption, eConnectionEncryption>(v); }
        public static xEmail.eEncryption MarshalAs(eConnectionEncryption v) { return Map<eConnectionEncryption, xEmail.eEncryption>(v); }
        public static eEmailServiceType MarshalAs(xEmail.eServiceType v) { return Map<xEmail.eServiceType, eEmailServiceType>(v); }
        public static xEmail.eServiceType MarshalAs(eEmailServiceType v) { return Map<eEmailServiceType, xEmail.eServiceType>(v); }
        public static eEAStatus MarshalAs(xClientWithEmail.iEmailAccount.eStatus v) { return Map<xClientWithEmail.iEmailAccount.eStatus, eEAStatus>(v); }
        public static eEmailConnectionState MarshalAs(xClientWithEmail.eEmailConnectionState v) { return Map<xClientWithEmail.eEmailConnectionState, eEmailConnectionState>(v); }
        public static eEmailConnectionFailReason MarshalAs(xClientWithEmail.eEmailConnectionFailReason v) { return Map<xClientWithEmail.eEmailConnectionFailReason, eEmailConnectionFailReason>(v); }
        public static eConnectionType MarshalAs(xClientWithEmail.iEAHandler_ConnectionState.eConnectionType v) { return Map<xClientWithEmail.iEAHandler_ConnectionState.eConnectionType, eConnectionType>(v); }
        public static eEAAddAuthFailReason MarshalAs(xEmail.eAuthFailReason v) { return Map<xEmail.eAuthFailReason, eEAAddAuthFailReason>(v); }
        public static eEALoginStartResult MarshalAs(xClientWithEmail.eEALoginStartResult v) { return Map<xClientWithEmail.eEALoginStartResult, eEALoginStartResult>(v); }
        public static eEAAddStartResult MarshalAs(xClientWithEmail.eEAAddStartResult v) { return Map<xClientWithEmail.eEAAddStartResult, eEAAddStartResult>(v); }
        public static eEAExecutorAddSetupStartResult MarshalAs(xClientWithEmail.eEAExecutorAddSetupStartResult v) { return Map<xClientWithEmail.eEAExecutorAddSetupStartResult, eEAExecutorAddSetupStartResult>(v); }
        public static eEAAddExecutorState MarshalAs(xClientWithEmail.iEAExecutor_Add.eState v) { return Map<xClientWithEmail.iEAExecutor_Add.eState, eEAAddExecutorState>(v); }
        public static eEARemoveStartResult MarshalAs(xClientWithEmail.eEARemoveStartResult v) { return Map<xClientWithEmail.eEARemoveStartResult, eEARemoveStartResult>(v); }
        public static eEAChangeSettingsStartResult MarshalAs(xClientWithEmail.eEAChangeSettingsStartResult v) { return Map<xClientWithEmail.eEAChangeSettingsStartResult, eEAChangeSettingsStartResult>(v); }
        public static eEAExecutorSettingsChange MarshalAs(xClientWithEmail.eEAExecutorSettingsChange v) { return Map<xClientWithEmail.eEAExecutorSettingsChange, eEAExecutorSettingsChange>(v); }
        public static eEAExecutorSettingsChangeStartResult MarshalAs(xClientWithEmail.eEAExecutorSettingsChangeStartResult v) { return Map<xClientWithEmail.eEAExecutorSettingsChangeStartResult, eEAExecutorSettingsChangeStartResult>(v); }
        public static eEAChangeSettingsExecutorState MarshalAs(xClientWithEmail.iEAExecutor_ChangeSettingsSimpleAuth.eState v) { return Map<xClientWithEmail.iEAExecutor_ChangeSettingsSimpleAuth.eState, eEAChangeSettingsExecutorState>(v); }
        public static eEAChangeSettingsExecutorFailReason MarshalAs(xClientWithEmail.iEAExecutor_ChangeSettingsSimpleAuth.eFailReason v) { return Map<xClientWithEmail.iEAExecutor_ChangeSettingsSimpleAuth.eFailReason, eEAChangeSettingsExecutorFailReason>(v); }
        public static eAttachmentType MarshalAs(xClientWithEmail.eAttachmentType v) { return Map<xClientWithEmail.eAttachmentType, eAttachmentType>(v); }
        public static xClientWithEmail.eAttachmentType MarshalAs(eAttachmentType v) { return Map<eAttachmentType, xClientWithEmail.eAttachmentType>(v); }
        public static eResourceStateRecall MarshalAs(xRD.eResourceStateRecall v) { return Map<xRD.eResourceStateRecall, eResourceStateRecall>(v); }
        public static eResourceDeliveryStatus MarshalAs(xRD.eResourceDeliveryStatus v) { return Map<xRD.eResourceDeliveryStatus, eResourceDeliveryStatus>(v); }
        public static eCLoadExecutorFailReason MarshalAs(xClientWithEmail.iCryptomailExecutor_Loader.eFailReason v) { return Map<xClientWithEmail.iCryptomailExecutor_Loader.eFailReason, eCLoadExecutorFailReason>(v); }
        public static eUnlockByPasswordResult MarshalAs(xClientWithEmail.eRDAccountExtraLock_UnlockByPasswordResult v) { return Map<xClientWithEmail.eRDAccountExtraLock_UnlockByPasswordResult, eUnlockByPasswordResult>(v); }
    }
}
