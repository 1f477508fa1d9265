// Work that must not run while the core is on the thread's stack.
//
// A host may dispose the manager or destroy the client from inside an event
// handler, that is, while a call into the core (most often Update) is still
// walking the objects that such a destroy frees. That work is queued here
// and runs on the same thread once the outermost call into the core has
// returned (Run), before an exception kept from a handler is rethrown. A
// finalizer's work that calls the core (cancelling a loader the host
// dropped) is handed over the same way to whichever host thread comes next.
//
//   if (Bridge.InCore) { Bridge.AfterCore(DisposeNow); return; }
using System;
using System.Collections.Concurrent;
using System.Collections.Generic;
using System.Runtime.ExceptionServices;

namespace xClientWithEmailAPI
{
    public static partial class Bridge
    {
        [ThreadStatic] private static Queue<Action> t_deferred;
        private static readonly ConcurrentQueue<Action> s_fromFinalizers = new ConcurrentQueue<Action>();

        // Work of a finalizer that must call the core: one thread drives the
        // core, so it runs after the next call into the core of a host's
        // thread ends.
        internal static void OnHostThread(Action action) { s_fromFinalizers.Enqueue(action); }

        // True while this thread is inside a call into the core, that is,
        // in one of its callbacks.
        internal static bool InCore { get { return t_depth > 0; } }

        // Runs `action` once this thread's outermost call into the core has
        // returned; at once when there is none.
        internal static void AfterCore(Action action)
        {
            if (t_depth == 0)
            {
                action();
                return;
            }
            if (t_deferred == null) t_deferred = new Queue<Action>();
            t_deferred.Enqueue(action);
        }

        // Called by Run with the depth back at 0. What an action throws is
        // kept like a handler's exception (the first one is rethrown by Run).
        private static void RunDeferred()
        {
            Action handed;
            while (s_fromFinalizers.TryDequeue(out handed))
            {
                try
                {
                    handed();
                }
                catch (Exception exception)
                {
                    Report(exception);
                }
            }
            while (t_deferred != null && t_deferred.Count > 0)
            {
                Action action = t_deferred.Dequeue();
                try
                {
                    action();
                }
                catch (Exception exception)
                {
                    if (t_pending == null) t_pending = ExceptionDispatchInfo.Capture(exception);
                    else Report(exception);
                }
            }
        }
    }
}
