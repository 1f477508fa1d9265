// A loopback TCP relay in front of a local server, for tests of a server
// that goes away and comes back on the same port: Down closes the listener
// and every relayed connection (the port then refuses), Up listens on the
// same port again. Bytes pass through unchanged, so STARTTLS works across
// it. Every thread it starts is joined by Down and Dispose.
using System;
using System.Collections.Generic;
using System.Net;
using System.Net.Sockets;
using System.Threading;

namespace xClientPeers
{
    internal sealed class TcpRelay : IDisposable
    {
        private readonly int target_;
        private readonly object lock_ = new object();
        private readonly List<Socket> sockets_ = new List<Socket>();
        private readonly List<Thread> threads_ = new List<Thread>();
        private Socket listener_;
        private Thread acceptor_;

        public TcpRelay(int targetPort)
        {
            target_ = targetPort;
            Listen(0);
            Port = ((IPEndPoint)listener_.LocalEndPoint).Port;
        }

        public int Port { get; private set; }

        // Closes the listener and every relayed connection; returns once
        // their threads have ended.
        public void Down()
        {
            Thread acceptor;
            List<Thread> threads;
            lock (lock_)
            {
                if (listener_ != null) listener_.Close();
                listener_ = null;
                foreach (Socket s in sockets_) s.Close();
                sockets_.Clear();
                acceptor = acceptor_;
                acceptor_ = null;
                threads = new List<Thread>(threads_);
                threads_.Clear();
            }
            if (acceptor != null) acceptor.Join();
            foreach (Thread t in threads) t.Join();
        }

        // Listens on the same port again.
        public void Up()
        {
            lock (lock_)
            {
                if (listener_ != null) return;
            }
            Listen(Port);
        }

        public void Dispose() { Down(); }

        private void Listen(int port)
        {
            var listener = new Socket(AddressFamily.InterNetwork, SocketType.Stream, ProtocolType.Tcp);
            listener.SetSocketOption(SocketOptionLevel.Socket, SocketOptionName.ReuseAddress, true);
            listener.Bind(new IPEndPoint(IPAddress.Loopback, port));
            listener.Listen(16);
            var acceptor = new Thread(() => Accept(listener)) { IsBackground = true, Name = "tcp relay" };
            lock (lock_)
            {
                listener_ = listener;
                acceptor_ = acceptor;
            }
            acceptor.Start();
        }

        private void Accept(Socket listener)
        {
            for (;;)
            {
                Socket client;
                try { client = listener.Accept(); }
                catch (SocketException) { return; }
                catch (ObjectDisposedException) { return; }
                var server = new Socket(AddressFamily.InterNetwork, SocketType.Stream, ProtocolType.Tcp);
                try { server.Connect(new IPEndPoint(IPAddress.Loopback, target_)); }
                catch (SocketException)
                {
                    client.Close();
                    server.Close();
                    continue;
                }
                var up = new Thread(() => Pass(client, server)) { IsBackground = true, Name = "tcp relay up" };
                var down = new Thread(() => Pass(server, client)) { IsBackground = true, Name = "tcp relay down" };
                lock (lock_)
                {
                    if (listener_ != listener)
                    {
                        client.Close();
                        server.Close();
                        return;
                    }
                    sockets_.Add(client);
                    sockets_.Add(server);
                    threads_.Add(up);
                    threads_.Add(down);
                }
                up.Start();
                down.Start();
            }
        }

        // Moves bytes from `from` to `to` until either side ends; then both end.
        private static void Pass(Socket from, Socket to)
        {
            var buffer = new byte[65536];
            try
            {
                for (;;)
                {
                    int got = from.Receive(buffer);
                    if (got <= 0) break;
                    int sent = 0;
                    while (sent < got) sent += to.Send(buffer, sent, got - sent, SocketFlags.None);
                }
            }
            catch (SocketException) { }
            catch (ObjectDisposedException) { }
            try { to.Shutdown(SocketShutdown.Both); } catch (SocketException) { } catch (ObjectDisposedException) { }
            try { from.Shutdown(SocketShutdown.Both); } catch (SocketException) { } catch (ObjectDisposedException) { }
        }
    }
}
