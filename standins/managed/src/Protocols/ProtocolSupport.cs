using System;
using System.Collections;

namespace Quorin.Shimlab.Interop
{
    /// <summary>The tags of a protocol <see cref="VariantArg"/> (arguments and results).</summary>
    public static class ProtocolTag
    {
        /// <summary>A managed handle (null for None).</summary>
        public const int Handle = 0;
        /// <summary>A Python object, borrowed (in results: the receiver adds a reference).</summary>
        public const int PythonObject = 2;
        /// <summary>A Python sequence that is not a list, borrowed (arguments).</summary>
        public const int PythonSequence = 3;
        /// <summary>A Python object handed over as a new reference (results).</summary>
        public const int OwnedPythonObject = 6;
    }

    /// <summary>
    /// A managed object backed by a Python iterable: the enumerable service
    /// answers its Python iterator (tag 2, borrowed: the object keeps its own
    /// reference) instead of a managed enumerator.
    /// </summary>
    public interface IPythonIteratorSource
    {
        /// <summary>The Python iterator to hand out, borrowed; never null.</summary>
        IntPtr BorrowPythonIterator();
    }

    /// <summary>
    /// The bodies of the cast entries shared by every protocol service, over
    /// the service's .NET type: each logs its call and answers. The generated
    /// entry catches what a body throws and reports it (<see cref="Report{T}"/>):
    /// IsAssignable, TypeOf and ReInterpretObj then answer 0, the casts -1.
    /// </summary>
    internal static unsafe class ProtocolCasts
    {
        public static int IsAssignable(string service, Type target, VariantArg* obj)
        {
            ServiceCallLog.Record(service, "btp_IsAssignable");
            return CastCore.IsAssignable(target, Variants.ToObject(obj));
        }

        public static int IsAssignable(string service, Type target, IntPtr obj)
        {
            ServiceCallLog.Record(service, "btp_IsAssignable");
            return CastCore.IsAssignable(target, Handles.Target(obj));
        }

        public static int TypeOf(string service, Type target, IntPtr* result)
        {
            ServiceCallLog.Record(service, "btp_TypeOf");
            return CastCore.TypeOf(target, result);
        }

        public static int Cast(string service, string entry, Type target, VariantArg* obj, IntPtr* result)
        {
            ServiceCallLog.Record(service, entry);
            return CastCore.Cast(target, Variants.ToObject(obj), result);
        }

        public static int Cast(string service, string entry, Type target, IntPtr obj, IntPtr* result)
        {
            ServiceCallLog.Record(service, entry);
            return CastCore.Cast(target, Handles.Target(obj), result);
        }

        public static int Reinterpret(string service, Type target, IntPtr obj, IntPtr* result)
        {
            ServiceCallLog.Record(service, "btp_ReInterpretObj");
            return CastCore.Reinterpret(target, Handles.Target(obj), result);
        }

        /// <summary>The entry rule after a failure: report <paramref name="ex"/> through the exception callback, answer <paramref name="answer"/>.</summary>
        public static T Report<T>(Exception ex, T answer)
        {
            Registry.ReportException(ex);
            return answer;
        }

        /// <summary>The entry rule after a failure of an entry without a result.</summary>
        public static void Report(Exception ex)
        {
            Registry.ReportException(ex);
        }
    }

    /// <summary>What the collection services share: element equality and counting by enumeration.</summary>
    internal static class CollectionCore
    {
        /// <summary>How many elements of <paramref name="collection"/> equal <paramref name="item"/> (numeric-aware).</summary>
        public static int CountOf(IEnumerable collection, object? item, bool stopAtFirst)
        {
            int count = 0;
            foreach (object? element in collection)
            {
                if (ListCore.ItemsEqual(element, item))
                {
                    count++;
                    if (stopAtFirst)
                    {
                        break;
                    }
                }
            }
            return count;
        }
    }
}
