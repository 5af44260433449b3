using System.Collections.Generic;

namespace StandIn.Library
{
    /// <summary>Turns message keys of the library into display texts.</summary>
    public interface ITextTranslator
    {
        /// <summary>The text for a key; the key itself when none is known; null for null.</summary>
        string? Translate(string? key);
    }

    /// <summary>The library's built-in English messages.</summary>
    public sealed class OprMessageService : ITextTranslator
    {
        private static readonly Dictionary<string, string> Texts = new Dictionary<string, string>
        {
            ["permission.denied"] = "You do not have permission for this operation.",
            ["file.missing"] = "The file is not in the cache.",
            ["cell.invalid"] = "The cell value is not valid.",
        };

        public string? Translate(string? key)
        {
            if (key is null)
            {
                return null;
            }
            return Texts.TryGetValue(key, out string? text) ? text : key;
        }

        public override string ToString() => "OprMessageService(" + Texts.Count + " messages)";
    }
}
