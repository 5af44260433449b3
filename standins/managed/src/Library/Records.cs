using System;
using System.Collections.Generic;
using System.Linq;

namespace StandIn.Library
{
    /// <summary>A warning the library raises while it loads or processes a workbook.</summary>
    public sealed class TesselWarningInfo
    {
        public TesselWarningType Type { get; set; }

        public string? Description { get; set; }

        public object? CorrectedObject { get; set; }

        public object? ErrorObject { get; set; }

        public override string ToString() => "TesselWarningInfo(" + Type + ": " + (Description ?? "<null>") + ")";
    }

    /// <summary>The library's cell exception: a code and its text. Only the library makes one.</summary>
    public sealed class TesselCellException : Exception
    {
        internal TesselCellException(TesselExceptionType code, string message)
            : base(message)
        {
            Code = code;
        }

        public TesselExceptionType Code { get; }

        public override string ToString() => "TesselCellException(" + Code + "): " + Message;
    }

    /// <summary>A refused operation of the collaborative mode.</summary>
    public sealed class PlexoPermissionException : Exception
    {
        private readonly string? operation;
        private readonly CoWorkUserPermission required;
        private readonly CoWorkUserPermission current;

        public PlexoPermissionException(string? operation, CoWorkUserPermission requiredPermission,
            CoWorkUserPermission currentPermission)
            : this(DefaultMessage(operation, requiredPermission, currentPermission), operation, requiredPermission,
                currentPermission)
        {
        }

        public PlexoPermissionException(string? message, string? operation, CoWorkUserPermission requiredPermission,
            CoWorkUserPermission currentPermission)
            : base(message)
        {
            if (operation is { Length: 0 })
            {
                throw new ArgumentException("The operation is empty.", nameof(operation));
            }
            this.operation = operation;
            required = requiredPermission;
            current = currentPermission;
        }

        public CoWorkUserPermission GetRequiredPermission() => required;

        public CoWorkUserPermission GetCurrentPermission() => current;

        public string? GetOperation() => operation;

        public override string ToString() => "PlexoPermissionException: " + Message;

        private static string DefaultMessage(string? operation, CoWorkUserPermission required,
            CoWorkUserPermission current) =>
            "The operation " + (operation ?? "<null>") + " needs " + required + ", the user has " + current + ".";
    }

    /// <summary>A selection of worksheets by index or by name.</summary>
    public sealed class SheetSet
    {
        private readonly int[]? indexes;
        private readonly string?[]? names;

        public SheetSet(int[]? sheetIndexes)
        {
            indexes = sheetIndexes is null ? null : (int[])sheetIndexes.Clone();
        }

        public SheetSet(string?[]? sheetNames)
        {
            names = sheetNames is null ? null : (string?[])sheetNames.Clone();
        }

        /// <summary>The sheets chosen by position (0-based), in the order given; null when chosen by name or all.</summary>
        internal IReadOnlyList<int>? Indexes => indexes;

        /// <summary>The sheets chosen by name, in the order given; null when chosen by position or all.</summary>
        internal IReadOnlyList<string?>? Names => names;

        public override string ToString()
        {
            if (names is not null)
            {
                return "SheetSet(names: " + string.Join(", ", names.Select(n => n ?? "<null>")) + ")";
            }
            return indexes is null ? "SheetSet(all)" : "SheetSet(indexes: " + string.Join(", ", indexes) + ")";
        }
    }
}
