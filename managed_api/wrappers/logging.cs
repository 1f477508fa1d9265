// The layer's fallback logging, used when the host gives no log manager:
// every line goes to the .NET debug output (System.Diagnostics.Debug.Print)
// under a title that names the wrapper kind and, for wrappers that exist many
// times, the instance.
using System.Threading;
using xClientInterfaces;

namespace xClientWithEmailAPI
{
    // The log index of the wrappers of class T: each instance takes the next
    // number, from 0, when it asks for its logger; every class counts apart.
    internal static class eLogIndex<T>
    {
        private static int s_next = -1;
        internal static int Next() { return Interlocked.Increment(ref s_next); }
    }

    public sealed class DummyLogManager : iLogManager
    {
        public iLogger GetLogger(eLogTypes type) { return new DummyLogger(type, -1); }
        public iLogger GetLogger(eLogTypes type, int index) { return new DummyLogger(type, index); }
    }

    public sealed class DummyLogger : iLogger
    {
        private readonly eLogTypes type_;
        private readonly int index_;
        private readonly string title_;

        public DummyLogger(eLogTypes type, int index)
        {
            type_ = type;
            index_ = index;
            // Every level writes under the same "Info" title.
            title_ = index_ == -1 ? string.Format("DLOG_{0}_Info:{{0}}", type_)
                                  : string.Format("DLOG_{0}[{1}]_Info:{{0}}", type_, index_);
        }

        private void Write(string message) { System.Diagnostics.Debug.Print(string.Format(title_, message)); }
        private void Write(string format, object[] args) { System.Diagnostics.Debug.Print(string.Format(string.Format(title_, format), args)); }

        public void Trace(string message) { Write(message); }
        public void Trace(string format, params object[] args) { Write(format, args); }
        public void Debug(string message) { Write(message); }
        public void Debug(string format, params object[] args) { Write(format, args); }
        public void Info(string message) { Write(message); }
        public void Info(string format, params object[] args) { Write(format, args); }
        public void Warn(string message) { Write(message); }
        public void Warn(string format, params object[] args) { Write(format, args); }
        public void Error(string message) { Write(message); }
        public void Error(string format, params object[] args) { Write(format, args); }
    }
}
