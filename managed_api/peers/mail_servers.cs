// Dovecot and Postfix on loopback for the console host and the managed tests,
// started and stopped by testing/mail_servers.sh (found under ZVK_SOURCE_DIR,
// or the current folder). The servers start as root: through sudo for anybody
// else. A watcher stops them once this process has ended, so a crashed host or
// test leaves no server behind.
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;

namespace xClientPeers
{
    internal sealed class MailServers : IDisposable
    {
        private readonly Dictionary<string, string> values_ = new Dictionary<string, string>();
        private readonly string script_;
        private readonly string ownFolder_;

        // Starts the servers in `folder` (made when missing); without one, in a
        // temporary folder of their own that Dispose removes. IsRunning tells
        // whether they started, Error what the script said when they did not.
        public MailServers(string folder = null)
        {
            string source = Environment.GetEnvironmentVariable("ZVK_SOURCE_DIR") ?? Directory.GetCurrentDirectory();
            script_ = Path.Combine(source, "testing", "mail_servers.sh");
            if (folder == null)
            {
                ownFolder_ = Path.Combine(Path.GetTempPath(), "zvk_mail_" + Guid.NewGuid().ToString("N"));
                folder = Path.Combine(ownFolder_, "mail");
            }
            Directory.CreateDirectory(folder);
            // The servers' unprivileged children must reach the folder.
            if (ownFolder_ != null) Run("chmod", "0755 \"" + ownFolder_ + "\"");
            string error;
            int status;
            string output = RunScript("start \"" + folder + "\"", out error, out status);
            Error = error;
            if (status != 0) return;
            foreach (string line in output.Split('\n'))
            {
                int equals = line.IndexOf('=');
                if (equals > 0) values_[line.Substring(0, equals)] = line.Substring(equals + 1).Trim();
            }
        }

        public bool IsRunning { get { return values_.ContainsKey("imaps_port") && SmtpPort != 0; } }
        public string Error { get; private set; }
        public string Get(string key) { string value; return values_.TryGetValue(key, out value) ? value : string.Empty; }
        public ushort ImapsPort { get { return ushort.Parse(Get("imaps_port")); } }
        public ushort SmtpPort { get { ushort port; return ushort.TryParse(Get("smtp_port"), out port) ? port : (ushort)0; } }

        private string RunScript(string arguments, out string error, out int status)
        {
            string command = "env ZVK_MAIL_SMTP=1 ZVK_WATCH_PID=" + Process.GetCurrentProcess().Id +
                             " bash \"" + script_ + "\" " + arguments;
            var start = Environment.UserName == "root"
                            ? new ProcessStartInfo("bash", "-c '" + command.Replace("'", "'\\''") + "'")
                            : new ProcessStartInfo("sudo", "-n " + command);
            start.UseShellExecute = false;
            start.RedirectStandardOutput = true;
            start.RedirectStandardError = true;
            // The sanitizer runtimes preloaded into this process must not reach the servers.
            start.EnvironmentVariables.Remove("LD_PRELOAD");
            start.EnvironmentVariables.Remove("ASAN_OPTIONS");
            using (Process process = Process.Start(start))
            {
                var errors = process.StandardError.ReadToEndAsync();
                string output = process.StandardOutput.ReadToEnd();
                process.WaitForExit();
                error = errors.Result;
                status = process.ExitCode;
                return output;
            }
        }

        private static void Run(string program, string arguments)
        {
            using (Process process = Process.Start(new ProcessStartInfo(program, arguments) { UseShellExecute = false }))
                process.WaitForExit();
        }

        public void Dispose()
        {
            string error;
            int status;
            if (Get("dir") != "") RunScript("stop \"" + Get("dir") + "\"", out error, out status);
            if (ownFolder_ == null) return;
            try
            {
                Directory.Delete(ownFolder_, true);
            }
            catch (IOException)
            {
                // Left behind; the system's temporary folder is cleaned anyway.
            }
            catch (UnauthorizedAccessException)
            {
                // Files of the servers' own users; left behind likewise.
            }
        }
    }
}
