// A small test runner for the managed layer under Mono: every public static
// method marked [Test] of the fixture class named on the command line runs
// in turn; a failed check throws, the runner prints it and the process exits
// with 1 when any test failed. CTest runs one process per fixture, so each
// fixture starts with a fresh process (the native client is one per process).
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Linq;
using System.Reflection;
using System.Threading;
using xClientInterfaces;

namespace xClientWithEmailAPI.Tests
{
    [AttributeUsage(AttributeTargets.Method)]
    public sealed class TestAttribute : Attribute {}

    public sealed class CheckFailed : Exception
    {
        public CheckFailed(string message) : base(message) {}
    }

    // Thrown by a test whose peer is out of reach on this machine.
    public sealed class SkipTest : Exception
    {
        public SkipTest(string message) : base(message) {}
    }

    public static class Check
    {
        public static void True(bool condition, string what)
        {
            if (!condition) throw new CheckFailed(what);
        }

        public static void Equal<T>(T expected, T actual, string what)
        {
            if (!EqualityComparer<T>.Default.Equals(expected, actual))
                throw new CheckFailed(string.Format("{0}: expected <{1}>, got <{2}>", what, expected, actual));
        }

        public static E Throws<E>(Action action, string what) where E : Exception
        {
            try
            {
                action();
            }
            catch (E expected)
            {
                return expected;
            }
            catch (Exception other)
            {
                throw new CheckFailed(string.Format("{0}: expected {1}, got {2}", what, typeof(E).Name, other));
            }
            throw new CheckFailed(string.Format("{0}: expected {1}, nothing thrown", what, typeof(E).Name));
        }

        // Repeats `step` until `done` holds; false after a generous deadline.
        public static bool PumpUntil(Func<bool> done, Action step)
        {
            Stopwatch clock = Stopwatch.StartNew();
            while (!done())
            {
                if (clock.Elapsed > TimeSpan.FromSeconds(120)) return false;
                step();
                Thread.Sleep(2);
            }
            return true;
        }
    }

    // A fresh folder under the system's temporary folder, removed on Dispose.
    public sealed class TempFolder : IDisposable
    {
        public TempFolder()
        {
            Path = System.IO.Path.Combine(System.IO.Path.GetTempPath(), "zvk_managed_" + Guid.NewGuid().ToString("N"));
            Directory.CreateDirectory(Path);
        }

        public string Path { get; private set; }

        public void Dispose()
        {
            try
            {
                Directory.Delete(Path, true);
            }
            catch (IOException)
            {
                // Left behind; the system's temporary folder is cleaned anyway.
            }
        }
    }

    // A small tmpfs that a test can fill (mounting needs root: without it the
    // test is skipped), detached and removed on Dispose.
    //
    //   using (var fs = new SmallFileSystem(32 << 20)) { ... fs.Fill(); ... fs.Release(); }
    public sealed class SmallFileSystem : IDisposable
    {
        private readonly TempFolder dir_ = new TempFolder();
        private bool mounted_;

        public SmallFileSystem(long bytes)
        {
            string error = Run("mount", "-t", "tmpfs", "-o", "size=" + bytes + ",mode=0755", "tmpfs", dir_.Path);
            if (error != null)
            {
                dir_.Dispose();
                throw new SkipTest("cannot mount a small tmpfs: " + error);
            }
            mounted_ = true;
        }

        public string Path { get { return dir_.Path; } }

        // Takes every free byte left (cat stops at the first failed write).
        public void Fill() { Run("sh", "-c", "cat /dev/zero > \"$0\"", FillerPath); }

        // Gives them back.
        public void Release() { File.Delete(FillerPath); }

        public void Dispose()
        {
            if (mounted_) Run("umount", "-l", dir_.Path);
            mounted_ = false;
            dir_.Dispose();
        }

        private string FillerPath { get { return System.IO.Path.Combine(dir_.Path, ".filler"); } }

        // Null when the program ran and succeeded, else what went wrong.
        private static string Run(string program, params string[] args)
        {
            var start = new ProcessStartInfo(program,
                                             string.Join(" ", args.Select(a => "'" + a.Replace("'", "'\\''") + "'")))
            {
                UseShellExecute = false,
                RedirectStandardError = true,
            };
            try
            {
                using (Process process = Process.Start(start))
                {
                    string error = process.StandardError.ReadToEnd();
                    process.WaitForExit();
                    return process.ExitCode == 0 ? null : program + " exited with " + process.ExitCode + ": " + error;
                }
            }
            catch (System.ComponentModel.Win32Exception e)
            {
                return program + ": " + e.Message;
            }
        }
    }

    // A host log manager that keeps every line, formatted, with its level.
    public sealed class RecordingLogManager : iLogManager
    {
        public readonly List<string> Lines = new List<string>();

        public iLogger GetLogger(eLogTypes type) { return new Logger(this, type.ToString()); }
        public iLogger GetLogger(eLogTypes type, int index) { return new Logger(this, type + "[" + index + "]"); }

        public bool Has(string line) { lock (Lines) return Lines.Contains(line); }

        private sealed class Logger : iLogger
        {
            private readonly RecordingLogManager owner_;
            private readonly string name_;

            public Logger(RecordingLogManager owner, string name)
            {
                owner_ = owner;
                name_ = name;
            }

            private void Add(string level, string text) { lock (owner_.Lines) owner_.Lines.Add(name_ + " " + level + ":" + text); }
            public void Trace(string message) { Add("Trace", message); }
            public void Trace(string format, params object[] args) { Add("Trace", string.Format(format, args)); }
            public void Debug(string message) { Add("Debug", message); }
            public void Debug(string format, params object[] args) { Add("Debug", string.Format(format, args)); }
            public void Info(string message) { Add("Info", message); }
            public void Info(string format, params object[] args) { Add("Info", string.Format(format, args)); }
            public void Warn(string message) { Add("Warn", message); }
            public void Warn(string format, params object[] args) { Add("Warn", string.Format(format, args)); }
            public void Error(string message) { Add("Error", message); }
            public void Error(string format, params object[] args) { Add("Error", string.Format(format, args)); }
        }
    }

    public static class Runner
    {
        // Runs the tests of each fixture named, in the order given, in this
        // one process (several fixtures: a later one meets what an earlier
        // one left in the native library).
        public static int Main(string[] args)
        {
            if (args.Length == 0)
            {
                Console.Error.WriteLine("usage: managed_api_tests.exe <fixture> [<fixture>...]");
                return 2;
            }
            var tests = new List<KeyValuePair<Type, MethodInfo>>();
            foreach (string name in args)
            {
                Type fixture = typeof(Runner).Assembly.GetTypes().FirstOrDefault(t => t.Name == name);
                MethodInfo[] found = fixture == null ? new MethodInfo[0]
                    : fixture.GetMethods(BindingFlags.Public | BindingFlags.Static)
                          .Where(m => m.GetCustomAttributes(typeof(TestAttribute), false).Length > 0).ToArray();
                if (found.Length == 0)
                {
                    Console.Error.WriteLine("no tests in fixture '{0}'", name);
                    return 2;
                }
                tests.AddRange(found.Select(m => new KeyValuePair<Type, MethodInfo>(fixture, m)));
            }
            int failed = 0;
            int skipped = 0;
            foreach (var entry in tests)
            {
                Type fixture = entry.Key;
                MethodInfo test = entry.Value;
                Console.WriteLine("[ RUN      ] {0}.{1}", fixture.Name, test.Name);
                try
                {
                    test.Invoke(null, null);
                    Console.WriteLine("[       OK ] {0}.{1}", fixture.Name, test.Name);
                }
                catch (TargetInvocationException error) when (error.InnerException is SkipTest)
                {
                    ++skipped;
                    Console.WriteLine("[  SKIPPED ] {0}.{1}: {2}", fixture.Name, test.Name, error.InnerException.Message);
                }
                catch (TargetInvocationException error)
                {
                    ++failed;
                    Console.WriteLine("[  FAILED  ] {0}.{1}: {2}", fixture.Name, test.Name, error.InnerException);
                }
            }
            Console.WriteLine("{0} of {1} tests passed, {2} skipped", tests.Count - failed - skipped, tests.Count, skipped);
            // 77: every test was skipped (CTest's SKIP_RETURN_CODE).
            if (failed == 0 && skipped == tests.Count) return 77;
            return failed == 0 ? 0 : 1;
        }
    }
}
