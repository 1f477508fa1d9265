// The callback bridge and the native handles: a handler reaches its listener
// only while attached; attaching the same listener twice keeps it, another
// one disposes the first; an exception in a callback reaches the managed call
// that waits for the core, or the log when none waits; and ten thousand
// wrappers, disposed or left to the finalizer, leave no native handle behind,
// nor do listeners that hold their own handler (held weakly by it).
using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using xClientInterfaces;

namespace xClientWithEmailAPI.Tests
{
    public static class BridgeTests
    {
        private sealed class Listener : iListener<ClientStateChangeEventArgs>, IDisposable
        {
            public readonly List<ClientStateChangeEventArgs> Raised = new List<ClientStateChangeEventArgs>();
            public Exception ToThrow;
            public int Disposed;

            public void RaiseEvent(ClientStateChangeEventArgs args)
            {
                Raised.Add(args);
                if (ToThrow != null) throw ToThrow;
            }

            public void Dispose() { ++Disposed; }
        }

        private static void Raise(m_shared_ptr<eClientStateHandler> handler, int current, int previous)
        {
            NativeMethods.zvk_client_state_handler_raise(handler.getref(), current, previous);
        }

        // The lock's handler raises only for its own account (service name
        // and e-mail compared exactly), and nothing once the lock is disposed.
        [Test]
        public static void ExtraLockRaisesOnlyForItsOwnAccount()
        {
            long liveBefore = Bridge.LiveNativeObjects;
            // An account wrapper without a native account: its service name
            // and e-mail read as empty texts.
            var account = new eRDAccount(new m_shared_ptr<eNativeRDAccount>());
            var extraLock = (eExtraLock)account.ExtraLock;
            var raised = new List<RDExtraLockChangeEventArgs>();
            extraLock.IsLockedChange += (sender, args) =>
            {
                Check.True(ReferenceEquals(sender, extraLock), "sender is the lock");
                raised.Add((RDExtraLockChangeEventArgs)args);
            };
            var cases = new[] {
                new { Service = "", Email = "", Raised = true },
                new { Service = "svc.example.org", Email = "", Raised = false },
                new { Service = "", Email = "a@example.org", Raised = false },
            };
            var handler = new m_shared_ptr<eExtraLockChangeHandler>(extraLock.Handler);
            foreach (var c in cases)
            {
                int before = raised.Count;
                Bridge.Run(() => NativeMethods.zvk_rd_extra_lock_handler_raise(handler.getref(), eMarshal.MarshalAs(c.Service),
                                                                               eMarshal.MarshalAs(c.Email)));
                Check.Equal(c.Raised ? before + 1 : before, raised.Count, "'" + c.Service + "'/'" + c.Email + "'");
            }
            Check.True(ReferenceEquals(raised[0].Account, account), "the lock's account");
            extraLock.Dispose();
            NativeMethods.zvk_rd_extra_lock_handler_raise(handler.getref(), eMarshal.MarshalAs(""), eMarshal.MarshalAs(""));
            Check.Equal(1, raised.Count, "nothing after disposal");
            handler.Dispose();
            account.Dispose();
            Check.Equal(liveBefore, Bridge.LiveNativeObjects, "every native handle released");
        }

        [Test]
        public static void ListenersAttachAndDetach()
        {
            long liveBefore = Bridge.LiveNativeObjects;
            var first = new Listener();
            var second = new Listener();
            using (m_shared_ptr<eClientStateHandler> handler = Bridge.NewClientStateHandler())
            {
                Raise(handler, 1, 0);
                Bridge.AttachListener(handler, first);
                Bridge.AttachListener(handler, first);
                Check.Equal(0, first.Disposed, "the same listener twice stays undisposed");
                Bridge.Run(() => Raise(handler, 1, 0));
                Check.Equal(1, first.Raised.Count, "raised once");
                Check.Equal(eClientState.INITIALIZED, first.Raised[0].Current, "current");
                Check.Equal(eClientState.INITIALIZING_START, first.Raised[0].Previous, "previous");

                Bridge.AttachListener(handler, second);
                Check.Equal(1, first.Disposed, "a replaced listener is disposed");
                Bridge.DetachListener(handler);
                Raise(handler, 2, 1);
                Check.True(first.Raised.Count == 1 && second.Raised.Count == 0, "nothing raised after detaching");
                Check.Equal(0, second.Disposed, "detaching does not dispose");

                // Two owners: the listener stays reachable until the last one goes.
                var copy = new m_shared_ptr<eClientStateHandler>(handler);
                Check.Equal(2L, handler.UseCount, "two owners");
                copy.reset();
                Check.True(!copy && handler, "reset empties one holder only");
                copy.Dispose();
                copy.Dispose();
            }
            Check.Equal(liveBefore, Bridge.LiveNativeObjects, "native handles left");
        }

        // Attaches a listener that nothing else references and drops the handler.
        [MethodImpl(MethodImplOptions.NoInlining)]
        private static WeakReference AttachAndRelease()
        {
            var listener = new Listener();
            m_shared_ptr<eClientStateHandler> handler = Bridge.NewClientStateHandler();
            Bridge.AttachListener(handler, listener);
            handler.Dispose();  // the native handler dies and gives the GC handle back
            return new WeakReference(listener);
        }

        [Test]
        public static void ADyingHandlerFreesItsListener()
        {
            WeakReference listener = AttachAndRelease();
            GC.Collect();
            GC.WaitForPendingFinalizers();
            GC.Collect();
            Check.True(!listener.IsAlive, "the listener was collected");
        }

        // A wrapper's shape: it holds its own handler, whose listener it is.
        private sealed class Holding : iListener<ClientStateChangeEventArgs>
        {
            public readonly m_shared_ptr<eClientStateHandler> Handler = Bridge.NewClientStateHandler();
            public int Raised;

            public Holding() { Bridge.AttachListener(Handler, this); }

            public void RaiseEvent(ClientStateChangeEventArgs args) { ++Raised; }
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        private static WeakReference DropHoldingListeners(int count)
        {
            WeakReference last = null;
            for (int i = 0; i < count; ++i) last = new WeakReference(new Holding());
            return last;
        }

        // The handler holds its listener weakly: wrapper and handler are no
        // cycle that outlives the host's last reference.
        [Test]
        public static void AListenerThatHoldsItsHandlerIsCollected()
        {
            long liveBefore = Bridge.LiveNativeObjects;
            WeakReference last = DropHoldingListeners(1000);
            for (int round = 0; round < 2; ++round)
            {
                GC.Collect();
                GC.WaitForPendingFinalizers();
            }
            Check.True(!last.IsAlive, "the listener was collected");
            Check.Equal(liveBefore, Bridge.LiveNativeObjects, "its handler was released");

            // While the host keeps it, it hears its handler (here through a
            // second owner, as the core holds it).
            var kept = new Holding();
            var coreCopy = new m_shared_ptr<eClientStateHandler>(kept.Handler);
            Raise(coreCopy, 1, 0);
            Check.Equal(1, kept.Raised, "raised while kept");
            GC.KeepAlive(kept);
            coreCopy.Dispose();
            kept.Handler.Dispose();
            Check.Equal(liveBefore, Bridge.LiveNativeObjects, "released");
        }

        private sealed class Failure : Exception
        {
            public Failure(string message) : base(message) {}
        }

        [Test]
        public static void ExceptionsNeverCrossNativeFrames()
        {
            var log = new RecordingLogManager();
            new eClientManager("1.0", log).Dispose();
            var listener = new Listener { ToThrow = new Failure("first") };
            using (m_shared_ptr<eClientStateHandler> handler = Bridge.NewClientStateHandler())
            {
                Bridge.AttachListener(handler, listener);
                Failure caught = Check.Throws<Failure>(() => Bridge.Run(() =>
                {
                    Raise(handler, 1, 0);
                    listener.ToThrow = new Failure("second");
                    Raise(handler, 2, 1);
                    // Nested entries rethrow only at the outermost one.
                    Bridge.Run(() => Raise(handler, 3, 2));
                }), "the first failure reaches the waiting call");
                Check.Equal("first", caught.Message, "message");
                Check.Equal(3, listener.Raised.Count, "every callback ran");
                Check.True(log.Lines.Exists(line => line.StartsWith("ClientManager Error:A callback handler failed: ") &&
                                                    line.Contains("second")), "later failures are logged");

                // An unmapped value met by the conversion reaches the caller too.
                listener.ToThrow = null;
                ArgumentException unmapped = Check.Throws<ArgumentException>(() => Bridge.Run(() => Raise(handler, 9, 1)),
                                                                              "unmapped state");
                Check.True(unmapped.Message.Contains("(9)"), unmapped.Message);

                // No managed call waits: the failure is logged and the native caller goes on.
                listener.ToThrow = new Failure("unwaited");
                Raise(handler, 1, 0);
                Check.True(log.Lines.Exists(line => line.Contains("unwaited")), "logged when nobody waits");
                Bridge.Run(() => {});  // nothing left pending
                Bridge.DetachListener(handler);
            }
        }

        // A start call whose callback throws: the object the call made is
        // handed over first, then the handler's exception reaches the caller.
        [Test]
        public static void AStartCallHandsOverWhatItMadeBeforeRethrowing()
        {
            long liveBefore = Bridge.LiveNativeObjects;
            var listener = new Listener { ToThrow = new Failure("handler") };
            using (m_shared_ptr<eClientStateHandler> handler = Bridge.NewClientStateHandler())
            {
                Bridge.AttachListener(handler, listener);
                int result = 0;
                m_shared_ptr<eClientStateHandler> taken = null;
                Failure caught = Check.Throws<Failure>(() => Bridge.Start((out IntPtr made) =>
                {
                    Raise(handler, 1, 0);
                    made = NativeMethods.zvk_client_state_handler_new();
                    return -2;
                }, (code, made) =>
                {
                    result = code;
                    taken = new m_shared_ptr<eClientStateHandler>(made);
                }), "the handler's exception");
                Check.Equal("handler", caught.Message, "message");
                Check.Equal(-2, result, "the call's result handed over");
                Check.True(taken, "the made object handed over");
                taken.Dispose();
                Bridge.DetachListener(handler);
            }
            Check.Equal(liveBefore, Bridge.LiveNativeObjects, "native handles left");
        }

        [Test]
        public static void TenThousandWrappersLeaveNoNativeHandle()
        {
            long liveBefore = Bridge.LiveNativeObjects;
            var listener = new Listener();
            for (int i = 0; i < 10000; ++i)
            {
                using (var link = new eQuorvexLink("link " + i))
                using (var settings = new eEmailConnectionSettings("host", (ushort)i, eConnectionEncryption.STARTTLS))
                using (var buffer = eMarshal.MarshalAs(new byte[i % 64]))
                using (m_shared_ptr<eClientStateHandler> handler = Bridge.NewClientStateHandler())
                using (var copy = new m_shared_ptr<eClientStateHandler>(handler))
                {
                    Bridge.AttachListener(copy, listener);
                    Bridge.DetachListener(handler);
                }
            }
            Check.Equal(liveBefore, Bridge.LiveNativeObjects, "after Dispose");

            MakeGarbage();
            GC.Collect();
            GC.WaitForPendingFinalizers();
            GC.Collect();
            GC.WaitForPendingFinalizers();
            Check.Equal(liveBefore, Bridge.LiveNativeObjects, "after the finalizers");
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        private static void MakeGarbage()
        {
            for (int i = 0; i < 10000; ++i)
            {
                new eQuorvexLink("link " + i).GetHashCode();
                new eEmailConnectionSettings().GetHashCode();
                new m_shared_ptr<eClientStateHandler>(Bridge.NewClientStateHandler()).GetHashCode();
            }
            Check.True(Bridge.LiveNativeObjects > 0, "garbage made");
        }
    }
}
