// The local service (zvk_local_service, named by ZVK_LOCAL_SERVICE) as a child
// process of the console host and of the managed tests. Its name server and
// the approval codes it hands out are read from its output. It is stopped the
// way it expects to be (SIGTERM), so that it shuts down in order and removes
// its temporary data folder; only a service that does not end within ten
// seconds is killed. As the mail servers do, it has a watcher: once this
// process has ended (a host or test that crashed or was killed), the watcher
// stops the service the same way, so none is left behind.
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Runtime.InteropServices;
using System.Text.RegularExpressions;
using System.Threading;

namespace xClientPeers
{
    internal sealed class LocalService : IDisposable
    {
        private const int kSigTerm = 15;
        private static readonly TimeSpan kStartWait = TimeSpan.FromSeconds(120);
        private const int kStopWaitMs = 10000;

        private readonly Process process_;
        private readonly Dictionary<string, string> codes_ =
            new Dictionary<string, string>(StringComparer.OrdinalIgnoreCase);
        private readonly List<string> lines_ = new List<string>();
        private string nameServer_;

        [DllImport("libc", SetLastError = true)]
        private static extern int kill(int pid, int signal);

        // The service program, or null when ZVK_LOCAL_SERVICE names none.
        public static string Program()
        {
            string program = Environment.GetEnvironmentVariable("ZVK_LOCAL_SERVICE");
            return !string.IsNullOrEmpty(program) && File.Exists(program) ? program : null;
        }

        public LocalService(string service)
        {
            string program = Program();
            if (program == null) throw new InvalidOperationException("ZVK_LOCAL_SERVICE not set");
            var start = new ProcessStartInfo(program, "--service " + service);
            start.UseShellExecute = false;
            start.RedirectStandardOutput = true;
            start.RedirectStandardError = true;
            process_ = Process.Start(start);
            process_.OutputDataReceived += (sender, args) =>
            {
                if (args.Data == null) return;
                lock (lines_)
                {
                    lines_.Add(args.Data);
                    Match code = Regex.Match(args.Data, "^approval code for (.*): (.*)$");
                    if (code.Success) codes_[code.Groups[1].Value] = code.Groups[2].Value;
                    Match ns = Regex.Match(args.Data, "^name server on ([^,]*),");
                    if (ns.Success && nameServer_ == null) nameServer_ = ns.Groups[1].Value;
                }
            };
            process_.ErrorDataReceived += (sender, args) =>
            {
                if (args.Data != null) lock (lines_) lines_.Add(args.Data);
            };
            process_.BeginOutputReadLine();
            process_.BeginErrorReadLine();
            Watch(Process.GetCurrentProcess().Id, process_.Id);
        }

        // The service's process id.
        public int Id { get { return process_.Id; } }

        // A watcher in a session of its own, on no terminal and no pipe of
        // ours: it ends with the service, or, once `host` has ended first,
        // stops the service (SIGTERM, SIGKILL after ten seconds).
        private static void Watch(int host, int service)
        {
            const string script =
                "exec </dev/null >/dev/null 2>&1; " +
                "while kill -0 \"$1\" 2>/dev/null && kill -0 \"$2\" 2>/dev/null; do sleep 0.5; done; " +
                "kill -0 \"$2\" 2>/dev/null || exit 0; kill -TERM \"$2\"; " +
                "for i in $(seq 20); do sleep 0.5; kill -0 \"$2\" 2>/dev/null || exit 0; done; kill -KILL \"$2\"";
            var start = new ProcessStartInfo("setsid", "bash -c '" + script + "' _ " + host + " " + service);
            start.UseShellExecute = false;
            start.EnvironmentVariables.Remove("LD_PRELOAD");
            using (Process.Start(start)) {}
        }

        // The name server's address, once the service printed it.
        public string NameServer()
        {
            var clock = Stopwatch.StartNew();
            while (clock.Elapsed < kStartWait && !process_.HasExited)
            {
                lock (lines_) if (nameServer_ != null) return nameServer_;
                Thread.Sleep(10);
            }
            lock (lines_)
            {
                if (nameServer_ != null) return nameServer_;
                throw new InvalidOperationException("the local service did not start:\n" + string.Join("\n", lines_));
            }
        }

        // The last approval code handed out for `login` (null before one); the
        // service names the login as the client sent it.
        public string ApprovalCode(string login)
        {
            lock (lines_)
            {
                string code;
                return codes_.TryGetValue(login, out code) ? code : null;
            }
        }

        public void Dispose()
        {
            try
            {
                if (!process_.HasExited && (kill(process_.Id, kSigTerm) != 0 || !process_.WaitForExit(kStopWaitMs)))
                {
                    process_.Kill();
                }
            }
            catch (InvalidOperationException)
            {
                // It ended meanwhile.
            }
            process_.WaitForExit();
            process_.Dispose();
        }
    }
}
