using System;
using System.Threading;

namespace StandIn.Testing
{
    /// <summary>A disposable object that counts how often it was disposed.</summary>
    public sealed class DisposableProbe : IDisposable
    {
        private int disposeCount;

        public int DisposeCount => Volatile.Read(ref disposeCount);

        public void Dispose()
        {
            Interlocked.Increment(ref disposeCount);
        }

        public override string ToString()
        {
            return "DisposableProbe(disposed " + DisposeCount + ")";
        }
    }

    /// <summary>
    /// An object every member of which throws <see cref="InvalidOperationException"/>
    /// with the given message: text, hash, equality and disposal.
    /// </summary>
    public sealed class FaultingProbe : IDisposable
    {
        private readonly string message;

        public FaultingProbe(string message)
        {
            this.message = message;
        }

        public override string ToString() => throw new InvalidOperationException(message);

        public override int GetHashCode() => throw new InvalidOperationException(message);

        public override bool Equals(object? obj) => throw new InvalidOperationException(message);

        public void Dispose() => throw new InvalidOperationException(message);
    }
}
