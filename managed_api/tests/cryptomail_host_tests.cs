// What a long-running host does to the cryptomail wrappers, on the real
// native library with one service account (Dovecot, Postfix and the local
// service, as in CryptomailTests): wrappers dropped with their handlers
// attached and the host's handlers subscribed are collected with their
// native handles, and a host that disposes the manager inside a sender's
// state change raised by Update closes the client only once Update has
// returned. A fixture of its own: the process's settings hold the first
// local service's address, so one client per process.
using System;
using System.Collections.Generic;
using System.Linq;
using System.Runtime.CompilerServices;
using xClientInterfaces;

namespace xClientWithEmailAPI.Tests
{
    public static class CryptomailHostTests
    {
        [Test]
        public static void DroppedWrappersAreCollectedAndADisposeInsideAnEventWaits()
        {
            CryptomailTests.WithClient((manager, client, servers, service, folder, log, made) =>
            {
                iRDAccount from = CryptomailTests.Registered(client, servers, service, CryptomailTests.kSender, made, log);
                DropWrappers(client, (eCryptomail)client.Cryptomail, from);
                DisposeInsideASendersEvent(manager, client, from, made);
            });
        }

        // Mono scans thread stacks conservatively: a stale word in a stack
        // (the collector's own frames, or where Update raised a dropped
        // sender's first state change before the collector took it) can keep
        // a dropped wrapper alive for good. The check is exact about what the
        // collector took, every wrapper it collected released its native
        // handles, and allows the one or two it may keep, which still hold
        // theirs (at most two each: a handler and its native object).
        private const int kMostKept = 2;
        private const int kMostHandlesEach = 2;

        // Makes the wrappers and drops them, each followed in `made` by a weak
        // reference; in a frame of its own, so that no stack slot of the
        // caller still points at the last ones.
        [MethodImpl(MethodImplOptions.NoInlining)]
        private static long MakeAndDrop(eCryptomail cryptomail, iRDAccount from, long before, List<WeakReference> made)
        {
            long peak = before;
            int raised = 0;
            for (int i = 0; i < 1000; ++i)
            {
                eClientCryptomailSendStartResult started;
                iCryptomailSender sender = cryptomail.GetSender(from, out started);
                Check.Equal(eClientCryptomailSendStartResult.SUCCESS, started, "GetSender");
                sender.StateChange += (s, args) => ++raised;
                made.Add(new WeakReference(sender));
                using (var link = new eQuorvexLink("not a link " + i))
                {
                    iCryptomailLoader loader = cryptomail.GetLoader(link, from);
                    loader.StateChange += (s, args) => ++raised;
                    made.Add(new WeakReference(loader));
                    // Refused, but the loader's handler is made and attached.
                    Check.Equal(eClientCryptomailLoadStartResult.FAIL_LINK_NOT_VALID, loader.Load(), "Load");
                    cryptomail.ReleaseLoader(link, from);
                }
                iRDAuthorizationExecutor authorizing = from.GetAuthorizingExecutor();
                authorizing.StateChange += (s, args) => ++raised;
                made.Add(new WeakReference(authorizing));
                iRDChangingExecutor changing = from.GetChangingExecutor();
                changing.StateChange += (s, args) => ++raised;
                made.Add(new WeakReference(changing));
                peak = Math.Max(peak, Bridge.LiveNativeObjects);
            }
            return peak;
        }

        private static void DropWrappers(iClient client, eCryptomail cryptomail, iRDAccount from)
        {
            long before = Bridge.LiveNativeObjects;
            var made = new List<WeakReference>();
            Check.True(MakeAndDrop(cryptomail, from, before, made) > before, "the wrappers held native handles");
            Func<int> kept = () => made.Count(wrapper => wrapper.IsAlive);
            // Settled once the collector took all but the few it may keep and
            // the handles left are theirs.
            Func<bool> settled = () =>
            {
                int keptNow = kept();
                return keptNow <= kMostKept && Bridge.LiveNativeObjects - before <= kMostHandlesEach * keptNow;
            };
            // Each step collects, runs the finalizers and lets the client
            // release what they handed back; what a released object held goes
            // through the client's workers, so on a loaded machine it may take
            // several updates.
            Check.PumpUntil(settled, () =>
            {
                GC.Collect();
                GC.WaitForPendingFinalizers();
                client.Update();
            });
            int alive = kept();
            Check.True(alive <= kMostKept, string.Format("the collector took the dropped wrappers: {0} of {1} kept", alive, made.Count));
            long left = Bridge.LiveNativeObjects - before;
            if (alive == 0) Check.Equal(0L, left, "the dropped wrappers' native handles left");
            else Check.True(left >= 0 && left <= kMostHandlesEach * alive,
                            string.Format("the dropped wrappers' native handles: {0} left with {1} wrappers kept", left, alive));
        }

        private static void DisposeInsideASendersEvent(eClientManager manager, iClient client, iRDAccount from,
                                                       System.Collections.Generic.List<IDisposable> made)
        {
            eClientCryptomailSendStartResult started;
            var sender = (eSendExecutor)client.Cryptomail.GetSender(from, out started);
            made.Add(sender);
            Check.Equal(eClientCryptomailSendStartResult.SUCCESS, started, "GetSender");
            bool disposed = false;
            eClientState inside = eClientState.CLOSED;
            sender.StateChange += (s, args) =>
            {
                if (disposed) return;
                disposed = true;
                manager.Dispose();
                inside = client.State;
            };
            Check.True(Check.PumpUntil(() => disposed, client.Update), "a state change reached the host");
            Check.Equal(eClientState.INITIALIZED, inside, "the client lives on inside the handler");
            Check.Equal(eClientState.CLOSED, client.State, "closed once Update returned");
            Check.True(manager.Client == null, "the manager let go of its client");
            // The sender's values would be stale now: it counts as disposed.
            Check.Throws<ObjectDisposedException>(() => { eCSendExecutorState state = sender.State; }, "the sender's State");
            Check.Throws<ObjectDisposedException>(() => { string email = from.Email; }, "the service account");
        }
    }
}
