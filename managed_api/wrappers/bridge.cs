// The bridge from native callbacks to .NET events.
//
// A native handler (managed_abi.h) holds a weak GC handle of the wrapper
// that listens to it and calls one static trampoline of this class per
// callback. Weak, because the wrapper holds the handler: a strong handle
// would make wrapper, handler and native object a cycle that the collector
// cannot see through, so a wrapper the host dropped would keep its native
// objects for good. A wrapper the host no longer references is collected
// (its handles' finalizers release the native side), and a callback that
// finds its wrapper gone does nothing; a host that wants a wrapper's events
// keeps the wrapper. The trampolines live in static fields, so the garbage
// collector never takes a function pointer that native code holds. A
// trampoline turns the callback's arguments into host values and calls the
// listener's RaiseEvent, which raises the .NET event on the same thread.
//
// No exception crosses native frames: a trampoline catches what the
// conversion or a host handler throws and keeps it for the managed call
// that is waiting for the core (Run), which rethrows it once the core has
// returned and the wrapper's own bookkeeping is done. With no managed call
// waiting on the thread, the exception is written to the log.
using System;
using System.Runtime.ExceptionServices;
using System.Runtime.InteropServices;
using System.Threading;
using xClientInterfaces;

namespace xClientWithEmailAPI
{
    // A wrapper's side of one kind of event.
    public interface iListener<T>
    {
        void RaiseEvent(T args);
    }

    // The native type behind a handle, named for m_shared_ptr.
    public sealed class eClientStateHandler
    {
        private eClientStateHandler() {}
    }

    public sealed class eEAAddHandler
    {
        private eEAAddHandler() {}
    }

    public sealed class eEAConnectionStateHandler
    {
        private eEAConnectionStateHandler() {}
    }

    public sealed class eEARemoveHandler
    {
        private eEARemoveHandler() {}
    }

    public sealed class eEAChangeSettingsHandler
    {
        private eEAChangeSettingsHandler() {}
    }

    public sealed class eAddressCacheChangeHandler
    {
        private eAddressCacheChangeHandler() {}
    }

    public sealed class eRDAddHandler { private eRDAddHandler() {} }
    public sealed class eRDRemoveHandler { private eRDRemoveHandler() {} }
    public sealed class eRDStateHandler { private eRDStateHandler() {} }
    public sealed class eRDLogoutHandler { private eRDLogoutHandler() {} }
    public sealed class eRDAuthorizationHandler { private eRDAuthorizationHandler() {} }
    public sealed class eRDChangePasswordHandler { private eRDChangePasswordHandler() {} }
    public sealed class eNativeRDAccount { private eNativeRDAccount() {} }
    public sealed class eExtraLockChangeHandler { private eExtraLockChangeHandler() {} }
    public sealed class eNativeRDAuthorizationExecutor { private eNativeRDAuthorizationExecutor() {} }
    public sealed class eNativeRDPasswordChangeExecutor { private eNativeRDPasswordChangeExecutor() {} }

    public sealed class eNativeChangeSettingsExecutor
    {
        private eNativeChangeSettingsExecutor() {}
    }

    // The native interfaces behind the handles of an addition and an account.
    public sealed class eNativeAddExecutor
    {
        private eNativeAddExecutor() {}
    }

    public sealed class eNativeEmailAccount
    {
        private eNativeEmailAccount() {}
    }

    // Owns one native handle that holds a std::shared_ptr<T>; Dispose or the
    // finalizer releases it once.
    public sealed class m_shared_ptr<T> : IDisposable where T : class
    {
        private IntPtr holder_;

        public m_shared_ptr() {}

        // Takes over a fresh handle of the C interface.
        internal m_shared_ptr(IntPtr adopted) { holder_ = adopted; }

        // A second owner of what `other` holds.
        public m_shared_ptr(m_shared_ptr<T> other)
        {
            IntPtr source = other == null ? IntPtr.Zero : other.holder_;
            if (source != IntPtr.Zero) holder_ = NativeMethods.zvk_shared_copy(source);
        }

        ~m_shared_ptr() { Release(); }

        // The handle to hand to the core (zero when empty).
        public IntPtr getref() { return holder_; }

        public static implicit operator bool(m_shared_ptr<T> pointer)
        {
            return pointer != null && pointer.holder_ != IntPtr.Zero && NativeMethods.zvk_shared_is_set(pointer.holder_) != 0;
        }

        public long UseCount { get { return holder_ == IntPtr.Zero ? 0 : NativeMethods.zvk_shared_use_count(holder_); } }

        // Drops the held reference; the holder stays, empty.
        public void reset()
        {
            if (holder_ != IntPtr.Zero) NativeMethods.zvk_shared_reset(holder_);
        }

        // Holds a copy of `other` instead of what was held.
        public void Assign(m_shared_ptr<T> other)
        {
            IntPtr copy = other == null || other.holder_ == IntPtr.Zero ? IntPtr.Zero : NativeMethods.zvk_shared_copy(other.holder_);
            Release();
            holder_ = copy;
        }

        public void Dispose()
        {
            Release();
            GC.SuppressFinalize(this);
        }

        private void Release()
        {
            IntPtr holder = Interlocked.Exchange(ref holder_, IntPtr.Zero);
            if (holder != IntPtr.Zero) NativeMethods.zvk_object_release(holder);
        }
    }

    public static partial class Bridge
    {
        private static readonly NativeMethods.FreeListenerFn s_freeListener = FreeListener;
        private static readonly NativeMethods.ClientStateChangeFn s_clientStateChange = ClientStateChange;
        private static readonly NativeMethods.AddStateChangeFn s_addStateChange = AddStateChange;
        private static readonly NativeMethods.ConnectionStateChangeFn s_connectionStateChange = ConnectionStateChange;
        private static readonly NativeMethods.RemoveCompleteFn s_removeComplete = RemoveComplete;
        private static readonly NativeMethods.ChangeSettingsStateChangeFn s_changeSettingsStateChange = ChangeSettingsStateChange;
        private static readonly NativeMethods.AddressCacheChangeFn s_addressCacheChange = AddressCacheChange;
        private static readonly NativeMethods.RDServiceFn s_rdAddComplete = RDAddComplete;
        private static readonly NativeMethods.RDServiceFn s_rdRemoveComplete = RDRemoveComplete;
        private static readonly NativeMethods.RDStatesFn s_rdStateChange = RDStateChange;
        private static readonly NativeMethods.RDEventFn s_rdPasswordObsolete = RDPasswordObsolete;
        private static readonly NativeMethods.RDServiceModeFn s_rdServiceModeChange = RDServiceModeChange;
        private static readonly NativeMethods.RDEventFn s_rdLogoutComplete = RDLogoutComplete;
        private static readonly NativeMethods.RDStatesFn s_rdAuthorizationStateChange = RDAuthorizationStateChange;
        private static readonly NativeMethods.RDStatesFn s_rdChangePasswordStateChange = RDChangePasswordStateChange;
        private static readonly NativeMethods.RDExtraLockChangeFn s_rdExtraLockChange = RDExtraLockChange;

        [ThreadStatic] private static int t_depth;
        [ThreadStatic] private static ExceptionDispatchInfo t_pending;

        static Bridge()
        {
            var table = new NativeMethods.Callbacks();
            table.size = (uint)Marshal.SizeOf(typeof(NativeMethods.Callbacks));
            table.free_listener = Marshal.GetFunctionPointerForDelegate(s_freeListener);
            table.client_state_change = Marshal.GetFunctionPointerForDelegate(s_clientStateChange);
            table.add_state_change = Marshal.GetFunctionPointerForDelegate(s_addStateChange);
            table.connection_state_change = Marshal.GetFunctionPointerForDelegate(s_connectionStateChange);
            table.remove_complete = Marshal.GetFunctionPointerForDelegate(s_removeComplete);
            table.change_settings_state_change = Marshal.GetFunctionPointerForDelegate(s_changeSettingsStateChange);
            table.address_cache_change = Marshal.GetFunctionPointerForDelegate(s_addressCacheChange);
            table.rd_add_complete = Marshal.GetFunctionPointerForDelegate(s_rdAddComplete);
            table.rd_remove_complete = Marshal.GetFunctionPointerForDelegate(s_rdRemoveComplete);
            table.rd_state_change = Marshal.GetFunctionPointerForDelegate(s_rdStateChange);
            table.rd_password_obsolete = Marshal.GetFunctionPointerForDelegate(s_rdPasswordObsolete);
            table.rd_service_mode_change = Marshal.GetFunctionPointerForDelegate(s_rdServiceModeChange);
            table.rd_logout_complete = Marshal.GetFunctionPointerForDelegate(s_rdLogoutComplete);
            table.rd_authorization_state_change = Marshal.GetFunctionPointerForDelegate(s_rdAuthorizationStateChange);
            table.rd_change_password_state_change = Marshal.GetFunctionPointerForDelegate(s_rdChangePasswordStateChange);
            table.rd_extra_lock_change = Marshal.GetFunctionPointerForDelegate(s_rdExtraLockChange);
            CryptomailEntries(ref table);
            if (NativeMethods.zvk_callbacks_register(ref table) == 0)
                throw new InvalidOperationException("the native library refused the callback table");
        }

        // How many native handles of the C interface exist.
        public static long LiveNativeObjects { get { return NativeMethods.zvk_live_objects(); } }

        internal static m_shared_ptr<eClientStateHandler> NewClientStateHandler()
        {
            return new m_shared_ptr<eClientStateHandler>(NativeMethods.zvk_client_state_handler_new());
        }

        internal static m_shared_ptr<eEAAddHandler> NewAddHandler()
        {
            return new m_shared_ptr<eEAAddHandler>(NativeMethods.zvk_add_handler_new());
        }

        internal static m_shared_ptr<eEAConnectionStateHandler> NewConnectionStateHandler(ServiceTypeEnum serviceType)
        {
            return new m_shared_ptr<eEAConnectionStateHandler>(NativeMethods.zvk_connection_handler_new((int)serviceType));
        }

        internal static m_shared_ptr<eEARemoveHandler> NewRemoveHandler()
        {
            return new m_shared_ptr<eEARemoveHandler>(NativeMethods.zvk_remove_handler_new());
        }

        internal static m_shared_ptr<eEAChangeSettingsHandler> NewChangeSettingsHandler()
        {
            return new m_shared_ptr<eEAChangeSettingsHandler>(NativeMethods.zvk_change_settings_handler_new());
        }

        internal static m_shared_ptr<eAddressCacheChangeHandler> NewAddressCacheChangeHandler()
        {
            return new m_shared_ptr<eAddressCacheChangeHandler>(NativeMethods.zvk_address_cache_handler_new());
        }

        internal static m_shared_ptr<H> NewHandler<H>(Func<IntPtr> make) where H : class
        {
            return new m_shared_ptr<H>(make());
        }

        // Stores `listener` in the handler, held weakly. A different listener
        // stored before is disposed (the handler owned it); the same one
        // again does nothing.
        public static void AttachListener<H>(m_shared_ptr<H> handler, object listener) where H : class
        {
            if (!handler) throw new InvalidOperationException("the handler is empty");
            if (listener == null) throw new ArgumentNullException("listener");
            IntPtr current = NativeMethods.zvk_handler_listener(handler.getref());
            if (current != IntPtr.Zero && ReferenceEquals(GCHandle.FromIntPtr(current).Target, listener)) return;
            IntPtr fresh = GCHandle.ToIntPtr(GCHandle.Alloc(listener, GCHandleType.Weak));
            IntPtr previous = NativeMethods.zvk_handler_attach(handler.getref(), fresh);
            if (previous == IntPtr.Zero) return;
            GCHandle old = GCHandle.FromIntPtr(previous);
            IDisposable disposable = old.Target as IDisposable;
            old.Free();
            if (disposable != null) disposable.Dispose();
        }

        // Clears the handler's listener without disposing it.
        public static void DetachListener<H>(m_shared_ptr<H> handler) where H : class
        {
            if (handler == null || handler.getref() == IntPtr.Zero) return;
            IntPtr previous = NativeMethods.zvk_handler_detach(handler.getref());
            if (previous != IntPtr.Zero) GCHandle.FromIntPtr(previous).Free();
        }

        // Runs a managed entry that calls the core. An exception kept by a
        // callback during it is rethrown when the outermost entry of the
        // thread ends; if the entry itself throws, the kept one is logged.
        public static T Run<T>(Func<T> body)
        {
            ++t_depth;
            bool completed = false;
            T result;
            try
            {
                result = body();
                completed = true;
            }
            finally
            {
                --t_depth;
                if (t_depth == 0) RunDeferred();
                if (!completed && t_depth == 0 && t_pending != null)
                {
                    Report(t_pending.SourceException);
                    t_pending = null;
                }
            }
            if (t_depth == 0 && t_pending != null)
            {
                ExceptionDispatchInfo pending = t_pending;
                t_pending = null;
                pending.Throw();
            }
            return result;
        }

        public static void Run(Action body)
        {
            Run<bool>(() => { body(); return true; });
        }

        // A native start call that may hand out a new native object.
        public delegate int StartFn(out IntPtr made);

        // Runs a start call as Run does; `takeOver` receives its result and
        // the object it made (zero when none) before an exception that a
        // host handler threw during the call is rethrown, so the wrapper
        // holds what the core started whatever the handler did.
        public static int Start(StartFn call, Action<int, IntPtr> takeOver)
        {
            return Run(() =>
            {
                IntPtr made;
                int result = call(out made);
                takeOver(result, made);
                return result;
            });
        }

        // What a trampoline does with an exception: kept for the waiting call
        // (the first one; later ones are logged), or logged when none waits.
        private static void Keep(Exception exception)
        {
            if (t_depth > 0 && t_pending == null)
            {
                t_pending = ExceptionDispatchInfo.Capture(exception);
                return;
            }
            Report(exception);
        }

        private static void Report(Exception exception)
        {
            try
            {
                eClientManager.GetLogManager().GetLogger(eLogTypes.ClientManager)
                    .Error("A callback handler failed: {0}", exception);
            }
            catch (Exception)
            {
                // Logging must not fail the native caller either.
            }
        }

        private static void FreeListener(IntPtr listener)
        {
            try
            {
                GCHandle.FromIntPtr(listener).Free();
            }
            catch (Exception exception)
            {
                Keep(exception);
            }
        }

        private static void AddStateChange(IntPtr listener, int current, int previous, int error, IntPtr email)
        {
            try
            {
                object target = GCHandle.FromIntPtr(listener).Target;
                if (target == null) return;
                var args = new EAAddStateChangeEventArgs((iEAAddExecutor)target,
                                                         eMarshal.MarshalAs((xClientWithEmail.iEAExecutor_Add.eState)current),
                                                         eMarshal.MarshalAs((xClientWithEmail.iEAExecutor_Add.eState)previous),
                                                         eMarshal.MarshalAs((xClientWithEmail.eEmailConnectionFailReason)error),
                                                         eMarshal.MarshalAs(email));
                ((iListener<EAAddStateChangeEventArgs>)target).RaiseEvent(args);
            }
            catch (Exception exception)
            {
                Keep(exception);
            }
        }

        private static void ConnectionStateChange(IntPtr listener, int serviceType, int current, int previous,
                                                  int failReason, int connectionType)
        {
            try
            {
                var target = (iListener<ConnectionStateEventArgs>)GCHandle.FromIntPtr(listener).Target;
                if (target == null) return;
                var args = new ConnectionStateEventArgs(
                    (ServiceTypeEnum)serviceType, eMarshal.MarshalAs((xClientWithEmail.eEmailConnectionState)current),
                    eMarshal.MarshalAs((xClientWithEmail.eEmailConnectionState)previous),
                    eMarshal.MarshalAs((xClientWithEmail.eEmailConnectionFailReason)failReason),
                    eMarshal.MarshalAs((xClientWithEmail.iEAHandler_ConnectionState.eConnectionType)connectionType));
                target.RaiseEvent(args);
            }
            catch (Exception exception)
            {
                Keep(exception);
            }
        }

        private static void RemoveComplete(IntPtr listener, IntPtr email)
        {
            try
            {
                var target = (iListener<EARemoveCompleteEventArgs>)GCHandle.FromIntPtr(listener).Target;
                if (target == null) return;
                target.RaiseEvent(new EARemoveCompleteEventArgs(eMarshal.MarshalAs(email)));
            }
            catch (Exception exception)
            {
                Keep(exception);
            }
        }

        private static void ChangeSettingsStateChange(IntPtr listener, int current, int previous, int error)
        {
            try
            {
                object target = GCHandle.FromIntPtr(listener).Target;
                if (target == null) return;
                var args = new EA_ChangeSettingsStateChangeEventHandlerArgs(
                    (iEAChangeSettingsExecutor)target,
                    eMarshal.MarshalAs((xClientWithEmail.iEAExecutor_ChangeSettingsSimpleAuth.eState)previous),
                    eMarshal.MarshalAs((xClientWithEmail.iEAExecutor_ChangeSettingsSimpleAuth.eFailReason)error));
                ((iListener<EA_ChangeSettingsStateChangeEventHandlerArgs>)target).RaiseEvent(args);
            }
            catch (Exception exception)
            {
                Keep(exception);
            }
        }

        private static void AddressCacheChange(IntPtr listener)
        {
            try
            {
                var target = (iListener<AddressCacheChangeEventArgs>)GCHandle.FromIntPtr(listener).Target;
                if (target == null) return;
                target.RaiseEvent(new AddressCacheChangeEventArgs());
            }
            catch (Exception exception)
            {
                Keep(exception);
            }
        }

        // Raises `make`'s event on the listener; what the conversion or the
        // host's handler throws is kept for the waiting call.
        private static void Raise<T>(IntPtr listener, Func<T> make)
        {
            try
            {
                var target = (iListener<T>)GCHandle.FromIntPtr(listener).Target;
                if (target == null) return;
                target.RaiseEvent(make());
            }
            catch (Exception exception)
            {
                Keep(exception);
            }
        }

        private static void RDAddComplete(IntPtr listener, IntPtr service)
        {
            Raise(listener, () => new RDAddCompleteEventArgs(eMarshal.MarshalAs(service)));
        }

        private static void RDRemoveComplete(IntPtr listener, IntPtr service)
        {
            Raise(listener, () => new RDRemoveCompleteEventArgs(eMarshal.MarshalAs(service)));
        }

        private static void RDStateChange(IntPtr listener, int current, int previous)
        {
            Raise(listener, () => new RDStateChangeEventArgs(eMarshal.MarshalAs((xClientWithEmail.iRDAccount.eState)current),
                                                             eMarshal.MarshalAs((xClientWithEmail.iRDAccount.eState)previous)));
        }

        private static void RDPasswordObsolete(IntPtr listener)
        {
            Raise(listener, () => new PasswordObsoleteEventArgs());
        }

        private static void RDServiceModeChange(IntPtr listener, int serviceMode, int readOnlyReason)
        {
            Raise(listener, () => new RDServiceModeChangeArgs(eMarshal.MarshalAs((xRD.eServiceMode)serviceMode),
                                                              eMarshal.MarshalAs((xRD.eServiceReadOnlyReason)readOnlyReason)));
        }

        private static void RDLogoutComplete(IntPtr listener)
        {
            Raise(listener, () => new LogoutCompleteEventArgs());
        }

        private static void RDAuthorizationStateChange(IntPtr listener, int current, int previous)
        {
            Raise(listener, () => new RDAuthorizationStateEventArgs(
                eMarshal.MarshalAs((xClientWithEmail.iRDAExecutor_Authorization.eState)current),
                eMarshal.MarshalAs((xClientWithEmail.iRDAExecutor_Authorization.eState)previous)));
        }

        private static void RDChangePasswordStateChange(IntPtr listener, int current, int previous)
        {
            Raise(listener, () => new RDChangingPasswordEventArgs(
                eMarshal.MarshalAs((xClientWithEmail.iRDAExecutor_PasswordChange.eState)current),
                eMarshal.MarshalAs((xClientWithEmail.iRDAExecutor_PasswordChange.eState)previous)));
        }

        // Raised only for the listening lock's own account: another
        // account's lock change is not this lock's.
        private static void RDExtraLockChange(IntPtr listener, IntPtr service, IntPtr email)
        {
            try
            {
                var target = (eExtraLock)GCHandle.FromIntPtr(listener).Target;
                if (target == null) return;
                eRDAccount account = target.RDAccount;
                if (!string.Equals(account.Service, eMarshal.MarshalAs(service), StringComparison.Ordinal) ||
                    !string.Equals(account.Email, eMarshal.MarshalAs(email), StringComparison.Ordinal))
                    return;
                target.RaiseEvent(new RDExtraLockChangeEventArgs(account));
            }
            catch (Exception exception)
            {
                Keep(exception);
            }
        }

        private static void ClientStateChange(IntPtr listener, int current, int previous)
        {
            try
            {
                var target = (iListener<ClientStateChangeEventArgs>)GCHandle.FromIntPtr(listener).Target;
                if (target == null) return;
                var args = new ClientStateChangeEventArgs(eMarshal.MarshalAs((xClientWithEmail.iClient.eState)current),
                                                          eMarshal.MarshalAs((xClientWithEmail.iClient.eState)previous));
                target.RaiseEvent(args);
            }
            catch (Exception exception)
            {
                Keep(exception);
            }
        }
    }
}
