// tools/boundarycheck/Program.cs: the managed side of the boundary, read from
// a compiled assembly's metadata.
//
//   dotnet BoundaryCheck.dll ASSEMBLY.dll [OUTPUT]
//
// Writes one line per item, tab-separated, in metadata order:
//   entry   <namespace.class>  <method>  <signature>   every [UnmanagedCallersOnly] method
//   fnptr   <namespace.class>  <member>  <signature>   every static property or field of a
//                                                      function-pointer type
// A signature is reduced to sizes and pointer classes, the same spelling the
// module's side prints (tools/boundarycheck/native_record.cpp): int32, int64,
// uint16, uint32, uint64, double, void; ptr for an address of nothing in
// particular (IntPtr, void*, byte*, an opaque record); a pointer to anything
// else adds "*" (IntPtr* is ptr*, int* is int32*); the interop records keep
// their names (VariantArg*). A function pointer inside a signature is ptr.
using System;
using System.Collections.Generic;
using System.IO;
using System.Reflection.Metadata;
using System.Reflection.PortableExecutable;
using System.Text;

namespace Quorin.Tools.BoundaryCheck
{
    internal static class Program
    {
        private static int Main(string[] args)
        {
            if (args.Length < 1 || args.Length > 2)
            {
                Console.Error.WriteLine("usage: BoundaryCheck ASSEMBLY.dll [OUTPUT]");
                return 2;
            }
            try
            {
                string text = Read(args[0]);
                if (args.Length == 2)
                {
                    File.WriteAllText(args[1], text);
                }
                else
                {
                    Console.Out.Write(text);
                }
                return 0;
            }
            catch (Exception e) when (e is IOException || e is BadImageFormatException || e is UnauthorizedAccessException)
            {
                Console.Error.WriteLine("boundarycheck: cannot read " + args[0] + ": " + e.Message);
                return 1;
            }
        }

        private static string Read(string path)
        {
            using var stream = File.OpenRead(path);
            using var pe = new PEReader(stream);
            MetadataReader md = pe.GetMetadataReader();
            var output = new StringBuilder();
            foreach (TypeDefinitionHandle th in md.TypeDefinitions)
            {
                TypeDefinition type = md.GetTypeDefinition(th);
                string owner = FullName(md, type);
                foreach (MethodDefinitionHandle mh in type.GetMethods())
                {
                    MethodDefinition method = md.GetMethodDefinition(mh);
                    if (!HasAttribute(md, method.GetCustomAttributes(), "UnmanagedCallersOnlyAttribute"))
                    {
                        continue;
                    }
                    BlobReader blob = md.GetBlobReader(method.Signature);
                    string sig = Signatures.Method(md, ref blob, out _, out _);
                    output.Append("entry\t").Append(owner).Append('\t').Append(md.GetString(method.Name))
                        .Append('\t').Append(sig).Append('\n');
                }
                foreach (PropertyDefinitionHandle ph in type.GetProperties())
                {
                    PropertyDefinition property = md.GetPropertyDefinition(ph);
                    BlobReader blob = md.GetBlobReader(property.Signature);
                    Signatures.Method(md, ref blob, out SignatureHeader header, out string valueType);
                    if (header.IsInstance || !Signatures.IsFunctionPointer(valueType))
                    {
                        continue;
                    }
                    output.Append("fnptr\t").Append(owner).Append('\t').Append(md.GetString(property.Name))
                        .Append('\t').Append(Signatures.FunctionSignature(valueType)).Append('\n');
                }
                foreach (FieldDefinitionHandle fh in type.GetFields())
                {
                    FieldDefinition field = md.GetFieldDefinition(fh);
                    if ((field.Attributes & System.Reflection.FieldAttributes.Static) == 0)
                    {
                        continue;
                    }
                    BlobReader blob = md.GetBlobReader(field.Signature);
                    blob.ReadSignatureHeader();
                    string fieldType = Signatures.Type(md, ref blob);
                    if (!Signatures.IsFunctionPointer(fieldType))
                    {
                        continue;
                    }
                    output.Append("fnptr\t").Append(owner).Append('\t').Append(md.GetString(field.Name))
                        .Append('\t').Append(Signatures.FunctionSignature(fieldType)).Append('\n');
                }
            }
            return output.ToString();
        }

        internal static string FullName(MetadataReader md, TypeDefinition type)
        {
            string name = md.GetString(type.Name);
            TypeDefinitionHandle outer = type.GetDeclaringType();
            if (!outer.IsNil)
            {
                return FullName(md, md.GetTypeDefinition(outer)) + "." + name;
            }
            string ns = md.GetString(type.Namespace);
            return ns.Length == 0 ? name : ns + "." + name;
        }

        private static bool HasAttribute(MetadataReader md, CustomAttributeHandleCollection attributes, string name)
        {
            foreach (CustomAttributeHandle ah in attributes)
            {
                CustomAttribute attribute = md.GetCustomAttribute(ah);
                EntityHandle type = default;
                if (attribute.Constructor.Kind == HandleKind.MemberReference)
                {
                    type = md.GetMemberReference((MemberReferenceHandle)attribute.Constructor).Parent;
                }
                else if (attribute.Constructor.Kind == HandleKind.MethodDefinition)
                {
                    type = md.GetMethodDefinition((MethodDefinitionHandle)attribute.Constructor).GetDeclaringType();
                }
                if (type.Kind == HandleKind.TypeReference
                    && md.GetString(md.GetTypeReference((TypeReferenceHandle)type).Name) == name)
                {
                    return true;
                }
                if (type.Kind == HandleKind.TypeDefinition
                    && md.GetString(md.GetTypeDefinition((TypeDefinitionHandle)type).Name) == name)
                {
                    return true;
                }
            }
            return false;
        }
    }

    /// <summary>
    /// Reads signature blobs into the reduced spelling, following the
    /// metadata's signature encoding (element type codes, compressed counts).
    /// </summary>
    internal static class Signatures
    {
        // Records whose layout is part of the contract: they keep their names.
        private static readonly HashSet<string> Records = new HashSet<string>
        {
            "VariantArg", "PyStringArg", "PyBytesArg", "PySysVersionArg",
        };

        // Pointees that make a pointer an address of nothing in particular.
        private static readonly HashSet<string> Opaque = new HashSet<string> { "void", "uint8", "int8" };

        // Pointees a pointer keeps the name of.
        private static readonly HashSet<string> Kept = new HashSet<string>
        {
            "ptr", "int16", "uint16", "int32", "uint32", "int64", "uint64", "float", "double", "char16", "bool",
        };

        private const string FunctionPrefix = "fn:";

        public static bool IsFunctionPointer(string type) => type.StartsWith(FunctionPrefix, StringComparison.Ordinal);

        public static string FunctionSignature(string type) => type.Substring(FunctionPrefix.Length);

        private static string AsParameter(string type) => IsFunctionPointer(type) ? "ptr" : type;

        /// <summary>A method (or property) signature: "result(parameters)", its header and its result type.</summary>
        public static string Method(MetadataReader md, ref BlobReader blob, out SignatureHeader header, out string result)
        {
            header = blob.ReadSignatureHeader();
            if (header.IsGeneric)
            {
                blob.ReadCompressedInteger();
            }
            int count = blob.ReadCompressedInteger();
            result = Type(md, ref blob);
            var parts = new List<string>();
            for (int i = 0; i < count; i++)
            {
                parts.Add(AsParameter(Type(md, ref blob)));
            }
            return AsParameter(result) + "(" + string.Join(", ", parts) + ")";
        }

        /// <summary>The next type of the blob; custom modifiers and pinning are skipped.</summary>
        public static string Type(MetadataReader md, ref BlobReader blob)
        {
            SignatureTypeCode code = blob.ReadSignatureTypeCode();
            switch (code)
            {
                case SignatureTypeCode.RequiredModifier:
                case SignatureTypeCode.OptionalModifier:
                    blob.ReadTypeHandle();
                    return Type(md, ref blob);
                case SignatureTypeCode.Pinned:
                case SignatureTypeCode.Sentinel:
                    return Type(md, ref blob);
                case SignatureTypeCode.Pointer:
                    return Pointer(Type(md, ref blob));
                case SignatureTypeCode.ByReference:
                    return Type(md, ref blob) + "&";
                case SignatureTypeCode.SZArray:
                    return Type(md, ref blob) + "[]";
                case SignatureTypeCode.Array:
                    string element = Type(md, ref blob);
                    SkipArrayShape(ref blob);
                    return element + "[,]";
                case SignatureTypeCode.FunctionPointer:
                    return FunctionPrefix + Method(md, ref blob, out _, out _);
                case SignatureTypeCode.TypeHandle:
                    return Named(md, blob.ReadTypeHandle());
                case SignatureTypeCode.GenericTypeInstance:
                    blob.ReadCompressedInteger();  // class or value type
                    string generic = Named(md, blob.ReadTypeHandle());
                    var arguments = new List<string>();
                    for (int n = blob.ReadCompressedInteger(); n > 0; n--)
                    {
                        arguments.Add(Type(md, ref blob));
                    }
                    return generic + "<" + string.Join(", ", arguments) + ">";
                case SignatureTypeCode.GenericTypeParameter:
                    return "!" + blob.ReadCompressedInteger();
                case SignatureTypeCode.GenericMethodParameter:
                    return "!!" + blob.ReadCompressedInteger();
                default:
                    return Primitive(code);
            }
        }

        private static string Primitive(SignatureTypeCode code) => code switch
        {
            SignatureTypeCode.Void => "void",
            SignatureTypeCode.Boolean => "bool",
            SignatureTypeCode.Char => "char16",
            SignatureTypeCode.SByte => "int8",
            SignatureTypeCode.Byte => "uint8",
            SignatureTypeCode.Int16 => "int16",
            SignatureTypeCode.UInt16 => "uint16",
            SignatureTypeCode.Int32 => "int32",
            SignatureTypeCode.UInt32 => "uint32",
            SignatureTypeCode.Int64 => "int64",
            SignatureTypeCode.UInt64 => "uint64",
            SignatureTypeCode.Single => "float",
            SignatureTypeCode.Double => "double",
            SignatureTypeCode.IntPtr => "ptr",
            // A native unsigned int is a size on this 64-bit platform.
            SignatureTypeCode.UIntPtr => "uint64",
            SignatureTypeCode.String => "string",
            SignatureTypeCode.Object => "object",
            SignatureTypeCode.TypedReference => "typedref",
            _ => throw new BadImageFormatException("unexpected signature type code " + code),
        };

        private static string Pointer(string elementType)
        {
            if (Opaque.Contains(elementType) || IsFunctionPointer(elementType))
            {
                return "ptr";
            }
            if (Records.Contains(elementType) || Kept.Contains(elementType) || elementType.EndsWith("*", StringComparison.Ordinal))
            {
                return elementType + "*";
            }
            // Any other struct is an opaque record to the other side.
            return "ptr";
        }

        private static void SkipArrayShape(ref BlobReader blob)
        {
            blob.ReadCompressedInteger();  // rank
            for (int n = blob.ReadCompressedInteger(); n > 0; n--)
            {
                blob.ReadCompressedInteger();  // sizes
            }
            for (int n = blob.ReadCompressedInteger(); n > 0; n--)
            {
                blob.ReadCompressedSignedInteger();  // lower bounds
            }
        }

        private static string Named(MetadataReader md, EntityHandle handle)
        {
            string ns, name;
            if (handle.Kind == HandleKind.TypeDefinition)
            {
                TypeDefinition type = md.GetTypeDefinition((TypeDefinitionHandle)handle);
                (ns, name) = (md.GetString(type.Namespace), md.GetString(type.Name));
            }
            else if (handle.Kind == HandleKind.TypeReference)
            {
                TypeReference type = md.GetTypeReference((TypeReferenceHandle)handle);
                (ns, name) = (md.GetString(type.Namespace), md.GetString(type.Name));
            }
            else
            {
                return "type";  // a constructed type: no interop record is one
            }
            if (ns == "System" && name is "IntPtr")
            {
                return "ptr";
            }
            if (ns == "System" && name is "UIntPtr")
            {
                return "uint64";
            }
            return Records.Contains(name) ? name : (ns.Length == 0 ? name : ns + "." + name);
        }
    }
}
