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
using System.Collections.Immutable;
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
            var provider = new ReducedTypes(md);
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
                    MethodSignature<string> sig = method.DecodeSignature(provider, null);
                    output.Append("entry\t").Append(owner).Append('\t').Append(md.GetString(method.Name))
                        .Append('\t').Append(Format(sig)).Append('\n');
                }
                foreach (PropertyDefinitionHandle ph in type.GetProperties())
                {
                    PropertyDefinition property = md.GetPropertyDefinition(ph);
                    MethodSignature<string> sig = property.DecodeSignature(provider, null);
                    if (sig.Header.IsInstance || !ReducedTypes.IsFunctionPointer(sig.ReturnType))
                    {
                        continue;
                    }
                    output.Append("fnptr\t").Append(owner).Append('\t').Append(md.GetString(property.Name))
                        .Append('\t').Append(ReducedTypes.FunctionSignature(sig.ReturnType)).Append('\n');
                }
                foreach (FieldDefinitionHandle fh in type.GetFields())
                {
                    FieldDefinition field = md.GetFieldDefinition(fh);
                    if ((field.Attributes & System.Reflection.FieldAttributes.Static) == 0)
                    {
                        continue;
                    }
                    string fieldType = field.DecodeSignature(provider, null);
                    if (!ReducedTypes.IsFunctionPointer(fieldType))
                    {
                        continue;
                    }
                    output.Append("fnptr\t").Append(owner).Append('\t').Append(md.GetString(field.Name))
                        .Append('\t').Append(ReducedTypes.FunctionSignature(fieldType)).Append('\n');
                }
            }
            return output.ToString();
        }

        private static string Format(MethodSignature<string> sig)
        {
            var parts = new List<string>();
            foreach (string p in sig.ParameterTypes)
            {
                parts.Add(ReducedTypes.AsParameter(p));
            }
            return ReducedTypes.AsParameter(sig.ReturnType) + "(" + string.Join(", ", parts) + ")";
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

    /// <summary>Decodes signature types into the reduced spelling.</summary>
    internal sealed class ReducedTypes : ISignatureTypeProvider<string, object?>
    {
        // Records whose layout is part of the contract: they keep their names.
        private static readonly HashSet<string> Records = new HashSet<string>
        {
            "VariantArg", "PyStringArg", "PyBytesArg", "PySysVersionArg",
        };

        // Pointees that make a pointer an address of nothing in particular.
        private static readonly HashSet<string> Opaque = new HashSet<string> { "void", "uint8", "int8" };

        private const string FunctionPrefix = "fn:";

        private readonly MetadataReader md;

        public ReducedTypes(MetadataReader md)
        {
            this.md = md;
        }

        public static bool IsFunctionPointer(string type) => type.StartsWith(FunctionPrefix, StringComparison.Ordinal);

        public static string FunctionSignature(string type) => type.Substring(FunctionPrefix.Length);

        public static string AsParameter(string type) => IsFunctionPointer(type) ? "ptr" : type;

        public string GetPrimitiveType(PrimitiveTypeCode typeCode) => typeCode switch
        {
            PrimitiveTypeCode.Void => "void",
            PrimitiveTypeCode.Boolean => "bool",
            PrimitiveTypeCode.Char => "char16",
            PrimitiveTypeCode.SByte => "int8",
            PrimitiveTypeCode.Byte => "uint8",
            PrimitiveTypeCode.Int16 => "int16",
            PrimitiveTypeCode.UInt16 => "uint16",
            PrimitiveTypeCode.Int32 => "int32",
            PrimitiveTypeCode.UInt32 => "uint32",
            PrimitiveTypeCode.Int64 => "int64",
            PrimitiveTypeCode.UInt64 => "uint64",
            PrimitiveTypeCode.Single => "float",
            PrimitiveTypeCode.Double => "double",
            PrimitiveTypeCode.IntPtr => "ptr",
            // A native unsigned int is a size on this 64-bit platform.
            PrimitiveTypeCode.UIntPtr => "uint64",
            PrimitiveTypeCode.String => "string",
            PrimitiveTypeCode.Object => "object",
            _ => typeCode.ToString(),
        };

        public string GetPointerType(string elementType)
        {
            if (Opaque.Contains(elementType) || IsFunctionPointer(elementType))
            {
                return "ptr";
            }
            if (Records.Contains(elementType) || elementType.EndsWith("*", StringComparison.Ordinal)
                || elementType is "ptr" or "int16" or "uint16" or "int32" or "uint32" or "int64" or "uint64"
                    or "float" or "double" or "char16" or "bool")
            {
                return elementType + "*";
            }
            // Any other struct is an opaque record to the other side.
            return "ptr";
        }

        public string GetFunctionPointerType(MethodSignature<string> signature)
        {
            var parts = new List<string>();
            foreach (string p in signature.ParameterTypes)
            {
                parts.Add(AsParameter(p));
            }
            return FunctionPrefix + AsParameter(signature.ReturnType) + "(" + string.Join(", ", parts) + ")";
        }

        public string GetTypeFromDefinition(MetadataReader reader, TypeDefinitionHandle handle, byte rawTypeKind)
        {
            TypeDefinition type = reader.GetTypeDefinition(handle);
            return Named(reader.GetString(type.Namespace), reader.GetString(type.Name));
        }

        public string GetTypeFromReference(MetadataReader reader, TypeReferenceHandle handle, byte rawTypeKind)
        {
            TypeReference type = reader.GetTypeReference(handle);
            return Named(reader.GetString(type.Namespace), reader.GetString(type.Name));
        }

        private static string Named(string ns, string name)
        {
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

        public string GetTypeFromSpecification(MetadataReader reader, object? genericContext,
            TypeSpecificationHandle handle, byte rawTypeKind) =>
            reader.GetTypeSpecification(handle).DecodeSignature(this, genericContext);

        public string GetSZArrayType(string elementType) => elementType + "[]";

        public string GetArrayType(string elementType, ArrayShape shape) => elementType + "[,]";

        public string GetByReferenceType(string elementType) => elementType + "&";

        public string GetGenericInstantiation(string genericType, ImmutableArray<string> typeArguments) =>
            genericType + "<" + string.Join(", ", typeArguments) + ">";

        public string GetGenericMethodParameter(object? genericContext, int index) => "!!" + index;

        public string GetGenericTypeParameter(object? genericContext, int index) => "!" + index;

        public string GetModifiedType(string modifier, string unmodifiedType, bool isRequired) => unmodifiedType;

        public string GetPinnedType(string elementType) => elementType;
    }
}
