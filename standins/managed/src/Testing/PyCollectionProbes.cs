using System;
using System.Collections;
using System.Collections.Generic;
using System.Globalization;
using System.Runtime.InteropServices;
using System.Text;
using Quorin.Shimlab.Interop;

namespace StandIn.Testing
{
    /// <summary>
    /// Managed code using Python collections through the module's callbacks,
    /// for tests only; reached like the hooks. Every probe catches everything
    /// and reports it (a failed Python callback arrives as
    /// <see cref="PythonCallbackException"/>, its Python error already cleared).
    /// </summary>
    /// <remarks>
    /// Shapes (the <c>shape</c> arguments) are <see cref="PyArgShape"/>: 0 List,
    /// 1 Enumerable, 2 Enumerator, 3 Collection. Results are appended to a
    /// Python list given as <c>results</c>, itself written through the list
    /// callbacks.
    ///
    /// List scripts: operations separated by ";", words by blanks. Values: an
    /// integer is an Int32 (Int64 when it does not fit), "null" is null,
    /// "true"/"false" Booleans, "s:&lt;text&gt;" the string text, anything else
    /// the string as written. Operations and what each appends: "count" (Count),
    /// "get i" (this[i]), "set i v" (nothing), "add v" (the index Add answered),
    /// "insert i v", "removeat i", "remove v", "clear" (nothing), "contains v"
    /// (bool), "indexof v" (int). An operation that throws appends
    /// "error:&lt;exception type name&gt;" and the script goes on.
    /// </remarks>
    public static unsafe class PyCollectionProbes
    {
        /// <summary>
        /// Runs a list script on the IList the protocol argument stands for
        /// (<see cref="PyArgShape.List"/>). Answers the number of operations run;
        /// -1 on failure (reported).
        /// </summary>
        [UnmanagedCallersOnly]
        public static int RunListScript(VariantArg* target, byte* script, IntPtr results)
        {
            try
            {
                IList list = PyCollections.FromProtocolArg(target, PyArgShape.List) as IList
                    ?? throw new InvalidCastException("The argument is not a list.");
                var output = new PyList(results);
                string text = Marshal.PtrToStringUTF8((IntPtr)script) ?? string.Empty;
                int run = 0;
                foreach (string operation in text.Split(';', StringSplitOptions.RemoveEmptyEntries | StringSplitOptions.TrimEntries))
                {
                    string[] words = operation.Split(' ', StringSplitOptions.RemoveEmptyEntries);
                    try
                    {
                        Run(list, words, output);
                    }
                    catch (Exception ex) when (ex is not PythonErrorPending)
                    {
                        output.Add("error:" + ex.GetType().Name);
                    }
                    run++;
                }
                return run;
            }
            catch (Exception ex)
            {
                Registry.ReportException(ex);
                return -1;
            }
        }

        /// <summary>
        /// Enumerates what the protocol argument stands for (the given shape) to
        /// the end and appends every element to <paramref name="results"/>: an
        /// enumerator is read with MoveNext/Current, anything else with foreach.
        /// Answers the element count; -1 on failure (reported).
        /// </summary>
        [UnmanagedCallersOnly]
        public static int Consume(VariantArg* source, int shape, IntPtr results)
        {
            try
            {
                object? value = PyCollections.FromProtocolArg(source, (PyArgShape)shape);
                IEnumerator items = value switch
                {
                    IEnumerator enumerator => enumerator,
                    IEnumerable enumerable => enumerable.GetEnumerator(),
                    _ => throw new InvalidCastException("The argument is not enumerable."),
                };
                var output = new PyList(results);
                int count = 0;
                try
                {
                    while (items.MoveNext())
                    {
                        output.Add(items.Current);
                        count++;
                    }
                }
                finally
                {
                    (items as IDisposable)?.Dispose();
                }
                return count;
            }
            catch (Exception ex)
            {
                Registry.ReportException(ex);
                return -1;
            }
        }

        /// <summary>
        /// What .NET makes of a protocol argument: "&lt;type name&gt;" and, for a
        /// collection, "|&lt;Count&gt;", then "|ro" when it is a read-only list.
        /// </summary>
        [UnmanagedCallersOnly]
        public static IntPtr DescribeArg(VariantArg* source, int shape)
        {
            return ProbeGuard.Run(() =>
            {
                object? value = PyCollections.FromProtocolArg(source, (PyArgShape)shape);
                var text = new StringBuilder(value is null ? "null" : value.GetType().Name);
                if (value is ICollection collection)
                {
                    text.Append('|').Append(collection.Count.ToString(CultureInfo.InvariantCulture));
                }
                if (value is IList { IsReadOnly: true })
                {
                    text.Append("|ro");
                }
                return Marshaller.NewStr(text.ToString());
            });
        }

        /// <summary>
        /// The .NET value of a System.Object variant, described through nested
        /// collections: "List[...]" for a List&lt;object&gt;, "Object[][...]" for an
        /// object[], elements separated by ", ", each "&lt;type name&gt;:&lt;text&gt;" or "null".
        /// </summary>
        [UnmanagedCallersOnly]
        public static IntPtr DescribeVariant(VariantArg* value)
        {
            return ProbeGuard.Run(() => Marshaller.NewStr(Describe(Variants.ToObject(value))));
        }

        /// <summary>The .NET text of a Python str read as UTF-16 code units (ucol slot 6); null on failure (reported).</summary>
        [UnmanagedCallersOnly]
        public static IntPtr ReadUtf16(IntPtr text)
        {
            return ProbeGuard.Run(() => Marshaller.NewStr(PyCallbacks.Utf16Text(text)));
        }

        /// <summary>
        /// The sum of the integers of a Python list, read element by element
        /// through the list adapter (the benchmark of managed code reading a
        /// Python list). 0 on failure (reported).
        /// </summary>
        [UnmanagedCallersOnly]
        public static long SumList(IntPtr list)
        {
            try
            {
                long sum = 0;
                foreach (object? item in new PyList(list))
                {
                    sum += Convert.ToInt64(item, CultureInfo.InvariantCulture);
                }
                return sum;
            }
            catch (Exception ex)
            {
                Registry.ReportException(ex);
                return 0;
            }
        }

        /// <summary>
        /// Calls one collection callback through its slot in the registered
        /// tables, as managed code does, and answers its status. The callback
        /// is named by its C name; the arguments it does not take are ignored:
        /// <paramref name="obj"/> the collection (borrowed), <paramref name="index"/>,
        /// <paramref name="item"/> (a new reference the callback takes over),
        /// <paramref name="value"/> the element variant it writes,
        /// <paramref name="keep"/> the reference fn_clbk_iter_next hands over (and
        /// the iterator fn_clbk_ucol_get_enumerator answers, whose status is then 0
        /// or -1). Afterwards a pending Python error is taken through
        /// catch-and-clear: <c>*errorText</c> = a new str with its text, else null.
        /// </summary>
        [UnmanagedCallersOnly]
        public static int CallSlot(byte* name, IntPtr obj, int index, IntPtr item, VariantArg* value, IntPtr* keep,
            IntPtr* errorText)
        {
            try
            {
                *errorText = IntPtr.Zero;
                int status = CallByName(Marshal.PtrToStringUTF8((IntPtr)name) ?? string.Empty, obj, index, item, value, keep);
                string? text = PythonCallbackException.TakePendingText();
                *errorText = text is null ? IntPtr.Zero : Marshaller.NewStr(text);
                return status;
            }
            catch (Exception ex)
            {
                Registry.ReportException(ex);
                return int.MinValue;
            }
        }

        private static int CallByName(string name, IntPtr obj, int index, IntPtr item, VariantArg* value, IntPtr* keep)
        {
            switch (name)
            {
                case "fn_clbk_iter_next":
                    return Callbacks.Iter.fn_clbk_iter_next(obj, keep, value);
                case "fn_clbk_ucol_list_length":
                    return Callbacks.UCol.fn_clbk_ucol_list_length(obj);
                case "fn_clbk_ucol_remove_at":
                    return Callbacks.UCol.fn_clbk_ucol_remove_at(obj, index);
                case "fn_clbk_ucol_clear":
                    return Callbacks.UCol.fn_clbk_ucol_clear(obj);
                case "fn_clbk_ucol_sequence_length":
                    return Callbacks.UCol.fn_clbk_ucol_sequence_length(obj);
                case "fn_clbk_ucol_get_enumerator":
                    *keep = Callbacks.UCol.fn_clbk_ucol_get_enumerator(obj);
                    return *keep == IntPtr.Zero ? -1 : 0;
                case "fn_clbk_ucol_object_length":
                    return Callbacks.UCol.fn_clbk_ucol_object_length(obj);
                case "fn_clbk_olist_get_item":
                    return Callbacks.OList.fn_clbk_olist_get_item(obj, index, value);
                case "fn_clbk_olist_set_item":
                    return Callbacks.OList.fn_clbk_olist_set_item(obj, index, item);
                case "fn_clbk_olist_add":
                    return Callbacks.OList.fn_clbk_olist_add(obj, item);
                case "fn_clbk_olist_insert":
                    return Callbacks.OList.fn_clbk_olist_insert(obj, index, item);
                case "fn_clbk_olist_remove":
                    return Callbacks.OList.fn_clbk_olist_remove(obj, item);
                case "fn_clbk_olist_contains":
                    return Callbacks.OList.fn_clbk_olist_contains(obj, item);
                case "fn_clbk_olist_index_of":
                    return Callbacks.OList.fn_clbk_olist_index_of(obj, item);
                case "fn_clbk_oseq_get_item":
                    return Callbacks.OSeq.fn_clbk_oseq_get_item(obj, index, value);
                case "fn_clbk_oseq_contains":
                    return Callbacks.OSeq.fn_clbk_oseq_contains(obj, item);
                case "fn_clbk_oseq_index_of":
                    return Callbacks.OSeq.fn_clbk_oseq_index_of(obj, item);
                default:
                    throw new ArgumentException("No collection callback is named '" + name + "'.", nameof(name));
            }
        }

        private static void Run(IList list, string[] words, PyList output)
        {
            string op = words.Length > 0 ? words[0] : string.Empty;
            switch (op)
            {
                case "count":
                    output.Add(list.Count);
                    break;
                case "get":
                    output.Add(list[Index(words, 1)]);
                    break;
                case "set":
                    list[Index(words, 1)] = Value(words, 2);
                    break;
                case "add":
                    output.Add(list.Add(Value(words, 1)));
                    break;
                case "insert":
                    list.Insert(Index(words, 1), Value(words, 2));
                    break;
                case "removeat":
                    list.RemoveAt(Index(words, 1));
                    break;
                case "remove":
                    list.Remove(Value(words, 1));
                    break;
                case "clear":
                    list.Clear();
                    break;
                case "contains":
                    output.Add(list.Contains(Value(words, 1)));
                    break;
                case "indexof":
                    output.Add(list.IndexOf(Value(words, 1)));
                    break;
                default:
                    throw new ArgumentException("Unknown list operation '" + op + "'.");
            }
        }

        private static string Word(string[] words, int at) =>
            at < words.Length ? words[at] : throw new ArgumentException("Operation '" + words[0] + "' lacks an argument.");

        private static int Index(string[] words, int at) => int.Parse(Word(words, at), CultureInfo.InvariantCulture);

        private static object? Value(string[] words, int at)
        {
            string word = Word(words, at);
            if (word == "null")
            {
                return null;
            }
            if (word == "true" || word == "false")
            {
                return word == "true";
            }
            if (word.StartsWith("s:", StringComparison.Ordinal))
            {
                return word.Substring(2);
            }
            if (int.TryParse(word, NumberStyles.AllowLeadingSign, CultureInfo.InvariantCulture, out int small))
            {
                return small;
            }
            if (long.TryParse(word, NumberStyles.AllowLeadingSign, CultureInfo.InvariantCulture, out long large))
            {
                return large;
            }
            return word;
        }

        private static string Describe(object? value)
        {
            switch (value)
            {
                case null:
                    return "null";
                case IList list when value is List<object?> || value is object[]:
                    {
                        var text = new StringBuilder(value.GetType().Name.Replace("`1", string.Empty, StringComparison.Ordinal));
                        text.Append('[');
                        for (int i = 0; i < list.Count; i++)
                        {
                            if (i > 0)
                            {
                                text.Append(", ");
                            }
                            text.Append(Describe(list[i]));
                        }
                        return text.Append(']').ToString();
                    }
                default:
                    return value.GetType().Name + ":" + Convert.ToString(value, CultureInfo.InvariantCulture);
            }
        }
    }
}
